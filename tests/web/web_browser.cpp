#include "web_browser.h"

#include "door_harness.h"
#include "shopfiles/shopfiles.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const char* const Python = "/usr/bin/python3";

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

std::string Chromium() {
    return InstalledProgram({"chromium", "chromium-browser"});
}

void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The string value of "key": in a one-line JSON object of the driver's, or "" when absent.
std::string Field(const std::string& json, const std::string& key) {
    std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return "";
    at += key.size() + 4;
    if (at >= json.size() || json[at] != '"')
        return json.substr(at, json.find_first_of(",}", at) - at);
    std::size_t end = at + 1;
    while (end < json.size() && json[end] != '"')
        end += json[end] == '\\' ? 2 : 1;
    return JsonUnquote(json.substr(at, end + 1 - at));
}
} // namespace

std::string WhyNoBrowserHere() {
    if (InstalledProgram({"websocketd"}).empty()) return "websocketd is not installed";
    if (Chromium().empty()) return "chromium is not installed";
    if (access(Python, X_OK) != 0) return "python3 is not installed";
    std::string check = std::string(Python) + " -c 'import websocket' 2>/dev/null";
    if (std::system(check.c_str()) != 0) return "python3-websocket is not installed";
    return "";
}

std::string JsonUnquote(const std::string& literal) {
    std::string out;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        char c = literal[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        char e = literal[++i];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'u': {
            unsigned code =
                static_cast<unsigned>(std::stoul(literal.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (code >= 0xD800 && code < 0xDC00 && literal.compare(i + 1, 2, "\\u") == 0) {
                unsigned low =
                    static_cast<unsigned>(std::stoul(literal.substr(i + 3, 4), nullptr, 16));
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            AppendUtf8(out, code);
            break;
        }
        default:
            out += e;
        }
    }
    return out;
}

Browser::Browser() {
    char dirTemplate[] = "/tmp/vendrix-chromium-XXXXXX";
    if (!mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
    profile_ = dirTemplate;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::string script = std::string(VENDRIX_SOURCE_DIR) + "/tests/web/browser.py";
    std::string chromium = Chromium();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd = 3; fd < 256; ++fd)
            close(fd);
        setenv("HOME", profile_.c_str(), 1);
        execl(Python, Python, script.c_str(), chromium.c_str(), profile_.c_str(), nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    signal(SIGPIPE, SIG_IGN);
}

Browser::~Browser() {
    if (to_ >= 0) {
        std::string quit = "{\"op\": \"quit\"}\n";
        if (write(to_, quit.data(), quit.size()) < 0) {
        }
        close(to_);
    }
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
        // The driver ends its browser; should it hang, it goes all the same.
        for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            usleep(50 * 1000);
        if (kill(pid_, 0) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

std::string Browser::Call(const std::string& json) {
    std::string line = json + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("the browser driver has gone");
    for (;;) {
        std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string answer = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (answer.find("{\"error\": ") == 0)
                throw std::runtime_error("browser: " + Field(answer, "error") + " in " + json);
            return answer;
        }
        pollfd p = {from_, POLLIN, 0};
        if (poll(&p, 1, 120 * 1000) <= 0) throw std::runtime_error("no answer to " + json);
        char buffer[65536];
        ssize_t n = read(from_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the browser driver has gone (" + json + ")");
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string Browser::Open(const std::string& url) {
    return Field(Call("{\"op\": \"open\", \"url\": " + AdminJsonString(url) + "}"), "tab");
}

std::string Browser::Open(const std::string& url, int width, int height) {
    return Field(Call("{\"op\": \"open\", \"url\": " + AdminJsonString(url) + ", \"width\": " +
                      std::to_string(width) + ", \"height\": " + std::to_string(height) + "}"),
                 "tab");
}

std::string Browser::EvalString(const std::string& tab, const std::string& js) {
    std::string answer = Call("{\"op\": \"eval\", \"tab\": " + AdminJsonString(tab) +
                              ", \"js\": " + AdminJsonString(js) + "}");
    std::size_t at = answer.find("\"value\": \"");
    return at == std::string::npos ? "" : Field(answer, "value");
}

bool Browser::EvalTrue(const std::string& tab, const std::string& js) {
    return Contains(Call("{\"op\": \"eval\", \"tab\": " + AdminJsonString(tab) +
                         ", \"js\": " + AdminJsonString(js) + "}"),
                    "\"value\": true");
}

void Browser::Keys(const std::string& tab, const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& key : keys)
        list += (list.empty() ? "" : ", ") + AdminJsonString(key);
    Call("{\"op\": \"keys\", \"tab\": " + AdminJsonString(tab) + ", \"keys\": [" + list + "]}");
}

void Browser::Type(const std::string& tab, const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text)
        keys.push_back(c == '\r' ? "Enter" : std::string(1, c));
    Keys(tab, keys);
}

void Browser::Screenshot(const std::string& tab, const std::string& path) {
    Call("{\"op\": \"shot\", \"tab\": " + AdminJsonString(tab) +
         ", \"path\": " + AdminJsonString(path) + "}");
}

void Browser::Close(const std::string& tab) {
    Call("{\"op\": \"close\", \"tab\": " + AdminJsonString(tab) + "}");
}
