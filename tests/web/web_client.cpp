#include "web_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads what comes on fd until ms pass or it closes (then closed is set).
void ReadFor(int fd, std::string& into, int ms, bool& closed, std::size_t stopAt = 0) {
    long long end = NowMs() + ms;
    char buffer[65536];
    while (!closed) {
        long long left = end - NowMs();
        if (left <= 0 || (stopAt && into.find("\r\n\r\n") != std::string::npos)) return;
        pollfd poll_fd = {fd, POLLIN, 0};
        if (poll(&poll_fd, 1, static_cast<int>(left)) <= 0) return;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            closed = true;
            return;
        }
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteAll(int fd, const std::string& bytes, int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    std::size_t done = 0;
    while (done < bytes.size()) {
        long long left = end - NowMs();
        if (left <= 0) return false;
        pollfd poll_fd = {fd, POLLOUT, 0};
        if (poll(&poll_fd, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t put =
            send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

std::string HttpExchange(int port, const std::string& request, int timeoutMs) {
    int fd = ConnectLoopback(port);
    if (fd < 0) return "";
    std::string response;
    bool closed = false;
    if (WriteAll(fd, request, timeoutMs)) ReadFor(fd, response, timeoutMs, closed);
    close(fd);
    return response;
}

std::string HttpGet(int port, const std::string& path, const std::vector<std::string>& headers) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    for (const std::string& header : headers)
        request += header + "\r\n";
    return HttpExchange(port, request + "\r\n");
}

std::string HeaderOf(const std::string& response, const std::string& name) {
    std::string head = response.substr(0, response.find("\r\n\r\n"));
    std::string wanted = Lower(name) + ":";
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
        std::size_t end = head.find("\r\n", at + 2);
        std::string line = head.substr(at + 2, end == std::string::npos ? end : end - at - 2);
        if (Lower(line).rfind(wanted, 0) == 0) {
            std::string value = line.substr(wanted.size());
            std::size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? "" : value.substr(first);
        }
        at = end;
    }
    return "";
}

std::string StatusLine(const std::string& response) {
    return response.substr(0, response.find("\r\n"));
}

WebSocketClient::WebSocketClient(int port, const std::string& origin, const std::string& path,
                                 const std::vector<std::string>& headers) {
    fd_ = ConnectLoopback(port);
    if (fd_ < 0) return;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    for (const std::string& header : headers)
        request += header + "\r\n";
    if (!WriteAll(fd_, request + "\r\n", 5000)) return;
    ReadFor(fd_, raw_, 10000, closed_, 1);
    std::size_t end = raw_.find("\r\n\r\n");
    if (end == std::string::npos) {
        status_ = StatusLine(raw_);
        return;
    }
    status_ = StatusLine(raw_);
    raw_.erase(0, end + 4);
    if (!Upgraded()) raw_.clear();
    Parse();
}

WebSocketClient::~WebSocketClient() {
    if (fd_ >= 0) close(fd_);
}

bool WebSocketClient::Send(const std::string& bytes, int timeoutMs) {
    if (fd_ < 0) return false;
    std::string frame(1, static_cast<char>(0x82));
    std::size_t size = bytes.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xFF);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < size; ++i)
        frame += static_cast<char>(bytes[i] ^ mask[i % 4]);
    return WriteAll(fd_, frame, timeoutMs);
}

const std::string& WebSocketClient::Pump(int ms) {
    if (fd_ >= 0) ReadFor(fd_, raw_, ms, closed_);
    Parse();
    return received_;
}

bool WebSocketClient::WaitFor(const std::string& text, int timeoutMs, std::size_t from) {
    long long end = NowMs() + timeoutMs;
    while (received_.find(text, from) == std::string::npos) {
        if (closed_ || NowMs() > end) return received_.find(text, from) != std::string::npos;
        Pump(50);
    }
    return true;
}

// The server's frames are unmasked; text and binary payloads are kept, control frames not.
void WebSocketClient::Parse() {
    while (raw_.size() >= 2) {
        unsigned char opcode = static_cast<unsigned char>(raw_[0]) & 0x0F;
        std::size_t size = static_cast<unsigned char>(raw_[1]) & 0x7F, at = 2;
        if (size == 126) {
            if (raw_.size() < 4) return;
            size = (static_cast<unsigned char>(raw_[2]) << 8) | static_cast<unsigned char>(raw_[3]);
            at = 4;
        } else if (size == 127) {
            if (raw_.size() < 10) return;
            size = 0;
            for (int i = 2; i < 10; ++i)
                size = (size << 8) | static_cast<unsigned char>(raw_[i]);
            at = 10;
        }
        if (raw_.size() < at + size) return;
        if (opcode == 1 || opcode == 2 || opcode == 0) received_ += raw_.substr(at, size);
        raw_.erase(0, at + size);
    }
}
