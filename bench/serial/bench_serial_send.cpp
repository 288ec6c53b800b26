// Sending an ANSI screen to a caller: DoorWrite through the port driver and the emulated UART
// to a reader on a socketpair (a plain line, and a telnet one), against `cat` writing the same
// bytes into the same kind of socketpair.
#include "line/line.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Coloured 80-column lines with box characters, in DoorWrite-sized pieces.
std::vector<std::string> Screen(std::size_t bytes) {
    std::vector<std::string> pieces;
    std::size_t total = 0;
    for (int line = 0; total < bytes; ++line) {
        std::string text = "\x1b[00;01;3" + std::to_string(1 + line % 7) + "m\xBA ";
        for (int i = 0; i < 74; ++i)
            text += static_cast<char>(i % 9 == 0 ? '\xCD' : 'A' + (line + i) % 26);
        text += " \xBA\r\n";
        if (total + text.size() > bytes) text.resize(bytes - total);
        total += text.size();
        pieces.push_back(text);
    }
    return pieces;
}

// Reads until total bytes have come; returns when the last one arrived.
Clock::time_point ReadAll(int fd, std::size_t total) {
    std::vector<char> buffer(1 << 17);
    std::size_t got = 0;
    while (got < total) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != total) std::fprintf(stderr, "reader got %zu of %zu bytes\n", got, total);
    return Clock::now();
}

// The offers that a telnet line opens with (the screen itself needs no escapes: it has no
// 0xFF and no CR without LF).
constexpr std::size_t TelnetOffers = 9;

double DoorSeconds(const std::vector<std::string>& screen, std::size_t total, bool mirror,
                   bool telnet = false) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::string wiring = "fd:" + std::to_string(sv[1]) + (telnet ? ",telnet" : "");
    setenv("VENDRIX_COM1", wiring.c_str(), 1);
    if (telnet) total += TelnetOffers;
    SessionInit();
    TermInit();
    std::string localCopy;
    PcConsoleCapture(&localCopy);
    DoorSession.LocalMode = false;
    DoorSession.LocalEcho = mirror;
    PortOpen();
    Clock::time_point done;
    std::thread reader([&] { done = ReadAll(sv[0], total); });
    auto start = Clock::now();
    for (const std::string& piece : screen)
        DoorWrite(piece, false);
    PcSerialDrain();
    reader.join();
    DoorReleasePort();
    PcSerialDetach();
    PcConsoleCapture(nullptr);
    close(sv[0]);
    close(sv[1]);
    return std::chrono::duration<double>(done - start).count();
}

double CatSeconds(const std::string& file, std::size_t total) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(sv[1], 1);
        close(sv[0]);
        close(sv[1]);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(sv[1]);
    Clock::time_point done = ReadAll(sv[0], total);
    waitpid(pid, nullptr, 0);
    close(sv[0]);
    return std::chrono::duration<double>(done - start).count();
}
} // namespace

int main(int argc, char** argv) {
    double mib = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (mib <= 0) mib = 1.0;
    auto total = static_cast<std::size_t>(mib * 1048576.0);
    std::vector<std::string> screen = Screen(total);
    std::string all;
    for (const std::string& piece : screen)
        all += piece;
    char name[] = "/tmp/vendrix-screen-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 || write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
        std::perror("screen file");
        return 1;
    }
    close(fd);

    const int rounds = 5;
    double cat = 1e9, serial = 1e9, telnet = 1e9, call = 1e9;
    for (int i = 0; i < rounds; ++i) {
        cat = std::min(cat, CatSeconds(name, total));
        serial = std::min(serial, DoorSeconds(screen, total, false));
        telnet = std::min(telnet, DoorSeconds(screen, total, false, true));
        call = std::min(call, DoorSeconds(screen, total, true));
    }
    unlink(name);
    const double goal = 2.0;
    std::printf("%.2f MiB ANSI screen over a socketpair, best of %d:\n", mib, rounds);
    std::printf("  cat                          %8.2f ms\n", cat * 1000);
    std::printf("  door, serial path            %8.2f ms  %.2fx cat (goal within %.0fx)\n",
                serial * 1000, serial / cat, goal);
    std::printf("  door, serial path, telnet    %8.2f ms  %.2fx cat\n", telnet * 1000,
                telnet / cat);
    std::printf("  door, with the local mirror  %8.2f ms  %.2fx cat\n", call * 1000, call / cat);
    return 0;
}
