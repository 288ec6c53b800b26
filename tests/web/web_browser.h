// A headless Chromium for the web tests (tests/web/browser.py, through the DevTools
// protocol): tabs that load pages, keys typed into them, JS evaluated in them.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Why the web tests cannot run here, or "" when they can: websocketd, chromium, and Debian's
// python3 with python3-websocket are needed.
std::string WhyNoBrowserHere();

// The text of a JSON string literal (AdminJsonString makes one).
std::string JsonUnquote(const std::string& literal);

class Browser {
  public:
    Browser(); // throws std::runtime_error when the browser does not start
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    std::string Open(const std::string& url); // the new tab
    // A new tab whose viewport is width x height CSS pixels (below 600 wide, as a phone's).
    std::string Open(const std::string& url, int width, int height);
    // The value of a JS expression that gives a string (or "" for anything else).
    std::string EvalString(const std::string& tab, const std::string& js);
    bool EvalTrue(const std::string& tab, const std::string& js);
    // Each key a character or a key name (Enter, Backspace, ArrowUp ...), typed in turn.
    void Keys(const std::string& tab, const std::vector<std::string>& keys);
    void Type(const std::string& tab, const std::string& text); // one key a character
    void Screenshot(const std::string& tab, const std::string& path);
    void Close(const std::string& tab);

  private:
    std::string Call(const std::string& json); // one answer line, "error" thrown
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string profile_, pending_;
};
