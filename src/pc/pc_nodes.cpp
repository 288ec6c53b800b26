// Nodes without a board: a fresh directory for each caller, and the door run as a child in
// it, so that the one who started it can remove the directory when the call is over.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int PcMakeFreshDirectory(const std::string& parent, const std::string& prefix, std::string& made,
                         std::string& reason) {
    made.clear();
    std::string name = parent;
    if (name.empty() || name.back() != '/') name += '/';
    name += prefix + "XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        reason = std::strerror(errno);
        return PcDosErrorFromErrno(errno);
    }
    made = buffer.data();
    return DosOk;
}

bool PcRemoveDirectoryTree(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return PcPlatform.Sys.Unlink(path.c_str()) == 0;
    bool whole = true;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string inside = path + "/" + name;
        struct stat st;
        if (lstat(inside.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            whole = PcRemoveDirectoryTree(inside) && whole;
        else if (PcPlatform.Sys.Unlink(inside.c_str()) != 0)
            whole = false;
    }
    closedir(dir);
    return rmdir(path.c_str()) == 0 && whole;
}

std::string PcFullPath(const std::string& path) {
    char buffer[PATH_MAX + 1];
    if (realpath(path.c_str(), buffer) == nullptr) return "";
    return buffer;
}

std::string PcProgramDirectory() {
    char buffer[PATH_MAX + 1];
    ssize_t n = PcPlatform.Sys.Readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return ".";
    std::string program(buffer, static_cast<std::size_t>(n));
    std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash == 0 ? 1 : slash);
}

namespace {
volatile sig_atomic_t RunningChild = -1;

void ForwardToChild(int signal) {
    if (RunningChild > 0) kill(static_cast<pid_t>(RunningChild), signal);
}
} // namespace

int PcRunProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir, const std::vector<std::string>& set,
                 const std::vector<std::string>& unset, std::string& reason) {
    // The reason an exec failed comes back through a pipe that closes on a good exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        reason = std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (child == 0) {
        close(report[0]);
        // A hang-up when this process dies, even by SIGKILL: no call or server outlives the
        // one that started it. Its death before this line is caught by the parent's change.
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (getppid() != parent) _exit(129);
        for (const std::string& name : unset)
            unsetenv(name.c_str());
        for (const std::string& entry : set) {
            std::size_t equals = entry.find('=');
            if (equals != std::string::npos)
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        std::string name = program;
        argv.push_back(name.data());
        for (std::string& arg : copy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int err = 0;
        if (chdir(dir.c_str()) != 0)
            err = errno;
        else {
            execvp(program.c_str(), argv.data());
            err = errno;
        }
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    // The child decides how a hang-up or a stop ends it (the door closes its call, a server its
    // connections); this process waits for it, so that what it does afterwards still happens.
    // A stop sent to this process alone is passed on. Ctrl-C reaches the child from the
    // terminal itself.
    RunningChild = child;
    struct sigaction ignore = {}, forward = {}, hup = {}, term = {}, intr = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    forward.sa_handler = ForwardToChild;
    sigemptyset(&forward.sa_mask);
    sigaction(SIGHUP, &forward, &hup);
    sigaction(SIGTERM, &forward, &term);
    sigaction(SIGINT, &ignore, &intr);
    int err = 0;
    ssize_t got = PcRetryEintr([&] { return read(report[0], &err, sizeof err); });
    close(report[0]);
    int status = 0;
    pid_t done;
    do
        done = waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    sigaction(SIGHUP, &hup, nullptr);
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &intr, nullptr);
    RunningChild = -1;
    if (got == static_cast<ssize_t>(sizeof err)) {
        reason = std::strerror(err);
        return -1;
    }
    if (done != child) {
        reason = std::strerror(errno);
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int PcStandardInputRead(std::string& bytes, int timeoutMs) {
    pollfd watch = {0, POLLIN, 0};
    int ready = PcRetryEintr([&] { return PcPlatform.Sys.Poll(&watch, 1, timeoutMs); });
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    char buffer[512];
    ssize_t n = PcRetryEintr([&] { return PcPlatform.Sys.Read(0, buffer, sizeof buffer); });
    if (n <= 0) return -1;
    bytes.append(buffer, static_cast<std::size_t>(n));
    return 1;
}
