// A plain client of the web server over loopback TCP, for what a browser would not send: any
// Origin or none, any path, any header, a flood, a connection left half open.
#pragma once

#include <string>
#include <vector>

// One HTTP request on a fresh connection; the whole response (headers and body), read until
// the server closes or timeoutMs passes.
std::string HttpExchange(int port, const std::string& request, int timeoutMs = 5000);
// GET path with Host 127.0.0.1:port and the given extra header lines ("Name: value").
std::string HttpGet(int port, const std::string& path,
                    const std::vector<std::string>& headers = {});
// The value of header name in a response ("" when absent), name matched case-blind.
std::string HeaderOf(const std::string& response, const std::string& name);
std::string StatusLine(const std::string& response);

class WebSocketClient {
  public:
    // Connects and asks for an upgrade on path with the given Origin ("" sends none) and extra
    // header lines; Status() is the server's status line.
    WebSocketClient(int port, const std::string& origin, const std::string& path = "/",
                    const std::vector<std::string>& headers = {});
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    const std::string& Status() const { return status_; }
    bool Upgraded() const { return status_.find(" 101 ") != std::string::npos; }
    // One binary message from the caller's side, masked as a browser does; false when the
    // connection takes no more within timeoutMs.
    bool Send(const std::string& bytes, int timeoutMs = 5000);
    // Reads what comes for up to ms (returns at once when the server closes); the payloads
    // of the messages so far, all together.
    const std::string& Pump(int ms);
    // Waits until text is among the payloads after from; whether it came within timeoutMs.
    bool WaitFor(const std::string& text, int timeoutMs = 10000, std::size_t from = 0);
    const std::string& Received() const { return received_; }
    bool Closed() const { return closed_; }
    int Fd() const { return fd_; }

  private:
    void Parse();
    int fd_ = -1;
    std::string status_, raw_, received_;
    bool closed_ = false;
};
