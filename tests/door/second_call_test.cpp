// A second call of the door in one process runs as the first call of a fresh process: every
// room's Init puts back all that the call before left (menus, searches and their scratch, the
// order, the terminal), so that the tests and fuzz targets that run many calls in one process
// see what a caller sees.
#include "../e2e/demo_tour.h"
#include "inprocess_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

const std::vector<std::string> CallArgs = {"/C:1", "/N:Pat_Doe", "/Z:62", "/J:VENDRIX.CFG"};
constexpr const char* ClockStart = "2026-12-22 14:05:00";

// The demo tour, then the catalogue once more for a category search, then out.
std::vector<demo_tour::TourStep> Tour() {
    std::vector<demo_tour::TourStep> tour = demo_tour::DemoTour;
    tour.pop_back(); // the main menu's Q, which leaves the door
    tour.insert(tour.end(), {{" SELECT: ", "a"},
                             {"]: ", "C"},
                             {"(ENTER=ABORT): ", "modems\r"},
                             {"[ + = Next, Q = Quit ]: ", "q"},
                             {"]: ", "q"},
                             {" SELECT: ", "q"}});
    return tour;
}

// What a call left: its exit code, the caller's bytes and every file of its directory.
struct CallRecord {
    int Code = -1;
    std::string Remote;
    std::map<std::string, std::string> Files;
    std::string Failure; // the prompt the caller waited for in vain
};

std::map<std::string, std::string> FilesOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[entry.path().filename().string()] = bytes.str();
        }
    return files;
}

// The caller on its end of the line: waits for each prompt after what it saw so far, types its
// keys, and reads on to the end of the call.
void FollowTour(int fd, CallRecord& record) {
    std::size_t seen = 0;
    auto readFor = [&](int ms) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        record.Remote.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    for (const demo_tour::TourStep& step : Tour()) {
        long long deadline = PcMonotonicMs() + 5000;
        std::size_t at;
        while ((at = record.Remote.find(step.Prompt, seen)) == std::string::npos)
            if (PcMonotonicMs() > deadline || !readFor(50)) {
                record.Failure = step.Prompt;
                shutdown(fd, SHUT_RDWR); // the caller hangs up: the door ends
                return;
            }
        seen = at + std::strlen(step.Prompt);
        if (write(fd, step.Keys.data(), step.Keys.size()) < 0) return;
    }
    long long deadline = PcMonotonicMs() + 5000;
    while (PcMonotonicMs() < deadline && readFor(50)) {
    }
}

struct CallEnded {
    int Code;
};
[[noreturn]] void ThrowCallEnded(int code) {
    throw CallEnded{code};
}

// One call of the door in this process, in dir, every room's Init before it, COM1 on a socket.
CallRecord RunCallInThisProcess(const ScratchDir& dir) {
    demo_tour::CopyDemo(dir);
    CallRecord record;
    int line[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
        record.Failure = "no socket pair";
        return record;
    }
    setenv("VENDRIX_CLOCK_START", ClockStart, 1);
    setenv("VENDRIX_COM1", ("fd:" + std::to_string(line[0])).c_str(), 1);
    InitEveryRoom();
    fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    std::string console;
    PcConsoleCapture(&console);
    PcKeyboardInject(""); // no sysop at the keyboard
    PcSetArguments(CallArgs);
    std::thread caller(FollowTour, line[1], std::ref(record));
    PcSetExitTrap(ThrowCallEnded);
    try {
        DoorMain();
    } catch (const CallEnded& ended) {
        record.Code = ended.Code;
    }
    PcSetExitTrap(nullptr);
    close(line[0]); // the door's end, should the door have left it open
    caller.join();
    close(line[1]);
    PcSetExitHook(nullptr);
    PcClearFlushHooks();
    PcSetSignalHook(nullptr);
    PcConsoleCapture(nullptr);
    fs::current_path(before);
    unsetenv("VENDRIX_CLOCK_START");
    unsetenv("VENDRIX_COM1");
    PcForgetSettings();
    record.Files = FilesOf(dir.Path());
    return record;
}

// The same call of the door program, in a process of its own.
CallRecord RunCallInAFreshProcess(const ScratchDir& dir) {
    demo_tour::CopyDemo(dir);
    DoorRunOptions options;
    options.ComSocket = true;
    options.Args = CallArgs;
    options.Env["VENDRIX_CLOCK_START"] = ClockStart;
    DoorProcess door(dir, options);
    demo_tour::Caller caller(door);
    CallRecord record;
    for (const demo_tour::TourStep& step : Tour())
        if (!caller.At(step.Prompt, step.Keys)) {
            record.Failure = step.Prompt;
            return record;
        }
    record.Code = door.WaitExit();
    record.Remote = door.RemoteOutput();
    record.Files = FilesOf(dir.Path());
    return record;
}

void ExpectSameCall(const CallRecord& seen, const CallRecord& fresh) {
    EXPECT_EQ(seen.Code, fresh.Code);
    std::size_t at = 0;
    while (at < seen.Remote.size() && at < fresh.Remote.size() &&
           seen.Remote[at] == fresh.Remote[at])
        ++at;
    std::size_t from = at > 200 ? at - 200 : 0;
    EXPECT_EQ(seen.Remote.size(), fresh.Remote.size());
    EXPECT_EQ(at, fresh.Remote.size())
        << "the caller's bytes part at byte " << at << "; here:\n"
        << Escaped(seen.Remote.substr(from, 400)) << "\na fresh process:\n"
        << Escaped(fresh.Remote.substr(from, 400));
    for (const auto& [name, bytes] : fresh.Files) {
        auto here = seen.Files.find(name);
        ASSERT_NE(here, seen.Files.end()) << name;
        EXPECT_EQ(Escaped(here->second), Escaped(bytes)) << name;
    }
    EXPECT_EQ(seen.Files.size(), fresh.Files.size());
}
} // namespace

TEST(SecondCall, RunsAsTheFirstCallOfAFreshProcess) {
    ScratchDir freshDir, firstDir, secondDir;
    CallRecord fresh = RunCallInAFreshProcess(freshDir);
    ASSERT_EQ(fresh.Failure, "") << Escaped(fresh.Remote);
    ASSERT_EQ(fresh.Code, 0);
    EXPECT_EQ(fresh.Files["PARTS.ord"], demo_tour::DemoTourOrder());
    ASSERT_NE(fresh.Remote.find("CATAGORIES AVAILABLE"), std::string::npos);

    CallRecord first = RunCallInThisProcess(firstDir);
    ASSERT_EQ(first.Failure, "") << Escaped(first.Remote);
    CallRecord second = RunCallInThisProcess(secondDir);
    ASSERT_EQ(second.Failure, "") << Escaped(second.Remote);
    {
        SCOPED_TRACE("the first call in this process");
        ExpectSameCall(first, fresh);
    }
    SCOPED_TRACE("the second call in this process");
    ExpectSameCall(second, fresh);
}
