// Running a program when the system will not: a fork refused, an exec that fails, a wait cut
// short or failing, each put in place through the platform's table of system calls. Whatever
// fails, the caller gets the system's reason, the child (if any) is reaped, and the signal
// handlers and mask are as they were.
#include "door_harness.h"
#include "pc/pc.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
template <typename R, typename... A> void Replace(const char* name, R (*call)(A...)) {
    ASSERT_TRUE(PcSetSystemCall(name, reinterpret_cast<PcSystemCall>(call)));
}

template <typename R, typename... A> R (*Current(const char* name))(A...) {
    return reinterpret_cast<R (*)(A...)>(PcGetSystemCall(name));
}

using WaitCall = pid_t (*)(pid_t, int*, int);
using ExecCall = int (*)(const char*, char* const*, char* const*);
WaitCall OwnWait = nullptr;

pid_t RefusedFork() {
    errno = EAGAIN;
    return -1;
}

int FailingExec(const char*, char* const*, char* const*) {
    errno = ENOEXEC;
    return -1;
}

// Interrupted twice before the real wait, as by two signals that come while it waits.
int Interruptions = 0;
pid_t InterruptedWait(pid_t pid, int* status, int options) {
    if (Interruptions < 2) {
        ++Interruptions;
        errno = EINTR;
        return -1;
    }
    return OwnWait(pid, status, options);
}

// The child reaped, but the wait reports a failure (a child lost to someone else's wait).
pid_t FailingWait(pid_t pid, int* status, int options) {
    OwnWait(pid, status, options);
    errno = ECHILD;
    return -1;
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr)
            ++count;
        closedir(fds);
    }
    return count;
}

struct SignalState {
    struct sigaction Hup = {}, Term = {}, Int = {};
    sigset_t Mask = {};
};

SignalState CurrentSignals() {
    SignalState state;
    sigaction(SIGHUP, nullptr, &state.Hup);
    sigaction(SIGTERM, nullptr, &state.Term);
    sigaction(SIGINT, nullptr, &state.Int);
    sigprocmask(SIG_SETMASK, nullptr, &state.Mask);
    return state;
}

void ExpectSignalsAsBefore(const SignalState& before, const char* what) {
    SignalState now = CurrentSignals();
    EXPECT_EQ(now.Hup.sa_handler, before.Hup.sa_handler) << what;
    EXPECT_EQ(now.Term.sa_handler, before.Term.sa_handler) << what;
    EXPECT_EQ(now.Int.sa_handler, before.Int.sa_handler) << what;
    for (int s : {SIGHUP, SIGTERM, SIGINT})
        EXPECT_EQ(sigismember(&now.Mask, s), sigismember(&before.Mask, s)) << what << " " << s;
}

class RunProgramFaults : public testing::Test {
  protected:
    void SetUp() override {
        OwnWait = Current<pid_t, pid_t, int*, int>("waitpid");
        Interruptions = 0;
    }
    void TearDown() override { PcResetSystemCalls(); }
    int Run(const std::string& script, std::string& reason, const std::string& runIn = "") {
        return PcRunProgram("/bin/sh", {"-c", script}, runIn.empty() ? dir.Path() : runIn, {}, {},
                            reason);
    }
    ScratchDir dir;
};

TEST_F(RunProgramFaults, EachFailureGivesTheSystemsReasonAndLeavesNothingBehind) {
    const struct {
        const char* What;
        void (*Arm)();
        const char* Reason;
        bool Ran; // the program itself ran
    } cases[] = {
        {"fork refused", [] { Replace("fork", &RefusedFork); }, "Resource temporarily unavailable",
         false},
        {"exec fails", [] { Replace("execvpe", &FailingExec); }, "Exec format error", false},
        {"wait fails", [] { Replace("waitpid", &FailingWait); }, "No child processes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        int descriptors = OpenDescriptors();
        SignalState before = CurrentSignals();
        c.Arm();
        std::string reason;
        EXPECT_EQ(Run("echo ran > ran.txt", reason), -1);
        EXPECT_EQ(reason, c.Reason);
        PcResetSystemCalls();
        EXPECT_EQ(dir.Exists("ran.txt"), c.Ran);
        unlink(dir.File("ran.txt").c_str());
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor of the run was left open";
        ExpectSignalsAsBefore(before, c.What);
        int status = 0;
        EXPECT_LE(waitpid(-1, &status, WNOHANG), 0) << "a child was left unreaped";
    }
}

TEST_F(RunProgramFaults, TheReasonOfAFailedStartComesFromTheChild) {
    // Failures that happen in the child after the fork, with the real calls.
    std::string reason;
    EXPECT_EQ(PcRunProgram(dir.File("no-such-program"), {}, dir.Path(), {}, {}, reason), -1);
    EXPECT_EQ(reason, "No such file or directory");
    reason.clear();
    EXPECT_EQ(Run("true", reason, dir.File("no-such-directory")), -1);
    EXPECT_EQ(reason, "No such file or directory");
    dir.Write("plain.txt", "not a program\n", 0644);
    reason.clear();
    EXPECT_EQ(PcRunProgram(dir.File("plain.txt"), {}, dir.Path(), {}, {}, reason), -1);
    EXPECT_EQ(reason, "Permission denied");
}

TEST_F(RunProgramFaults, AnInterruptedWaitWaitsOnForTheChildsOwnEnd) {
    Replace("waitpid", &InterruptedWait);
    std::string reason;
    EXPECT_EQ(Run("exit 7", reason), 7) << reason;
    EXPECT_EQ(Interruptions, 2);
    Interruptions = 0;
    EXPECT_EQ(Run("kill -TERM $$", reason), 128 + SIGTERM) << reason;
}

TEST_F(RunProgramFaults, TheChildGetsTheEnvironmentAsAskedAndThisProcessKeepsItsOwn) {
    setenv("VENDRIX_TEST_KEPT", "kept", 1);
    setenv("VENDRIX_TEST_GONE", "here", 1);
    setenv("VENDRIX_TEST_CHANGED", "old", 1);
    std::string reason;
    int code = PcRunProgram(
        "sh",
        {"-c",
         "echo \"$VENDRIX_TEST_KEPT|${VENDRIX_TEST_GONE-unset}|$VENDRIX_TEST_CHANGED|"
         "$VENDRIX_TEST_NEW|$1\" > env.txt",
         "sh", "an argument"},
        dir.Path(), {"VENDRIX_TEST_CHANGED=new=value", "VENDRIX_TEST_NEW=", "NO_EQUALS_SIGN"},
        {"VENDRIX_TEST_GONE"}, reason);
    EXPECT_EQ(code, 0) << reason;
    EXPECT_EQ(dir.Read("env.txt"), "kept|unset|new=value||an argument\n");
    EXPECT_EQ(PcSetting("VENDRIX_TEST_GONE"), "here");
    EXPECT_EQ(PcSetting("VENDRIX_TEST_CHANGED"), "old");
    EXPECT_EQ(PcSetting("VENDRIX_TEST_NEW"), "");
    for (const char* name : {"VENDRIX_TEST_KEPT", "VENDRIX_TEST_GONE", "VENDRIX_TEST_CHANGED"})
        unsetenv(name);
}

// A replacement that fails hands the reason back in this process: nothing is replaced.
TEST_F(RunProgramFaults, AReplacementThatCannotStartReturnsTheReason) {
    Replace("execvpe", &FailingExec);
    EXPECT_EQ(PcReplaceProgram("/bin/true", {}), "Exec format error");
}

TEST_F(RunProgramFaults, APacedProgramThatCannotStartGivesTheReason) {
    Replace("fork", &RefusedFork);
    std::string reason;
    int descriptors = OpenDescriptors();
    EXPECT_EQ(PcRunPacedProgram("/bin/true", {}, {1000, 100}, reason), -1);
    EXPECT_EQ(reason, "Resource temporarily unavailable");
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The settings are read through the table too: a test can give the program any environment.
char* NoSettings(const char*) {
    return nullptr;
}
char** EmptyEnvironment() {
    static char* none[] = {nullptr};
    return none;
}

TEST_F(RunProgramFaults, SettingsAreReadThroughTheTable) {
    setenv("VENDRIX_TEST_SETTING", "on", 1);
    EXPECT_EQ(PcSetting("VENDRIX_TEST_SETTING"), "on");
    EXPECT_EQ(PcSettingNames("VENDRIX_TEST_SETTING").size(), 1u);
    Replace("getenv", &NoSettings);
    Replace("environ", &EmptyEnvironment);
    EXPECT_EQ(PcSetting("VENDRIX_TEST_SETTING"), "");
    EXPECT_TRUE(PcSettingNames("VENDRIX_TEST_SETTING").empty());
    // The child's environment is built from what the table gives.
    std::string reason;
    EXPECT_EQ(Run("echo \"${VENDRIX_TEST_SETTING-unset}\" > env.txt", reason), 0) << reason;
    EXPECT_EQ(dir.Read("env.txt"), "unset\n");
    unsetenv("VENDRIX_TEST_SETTING");
}

TEST(SystemCallTable, EveryEntryIsNamedOnceAndReachableByItsName) {
    std::vector<std::string> names = PcSystemCallNames();
    for (const char* name : {"fork", "execvpe", "waitpid", "kill", "pipe2", "ioctl", "sigaction",
                             "getenv", "environ", "realpath", "mkdtemp", "_exit", "fopen"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(names[i], names[j]);
        EXPECT_NE(PcGetSystemCall(names[i].c_str()), nullptr) << names[i];
    }
}
} // namespace
