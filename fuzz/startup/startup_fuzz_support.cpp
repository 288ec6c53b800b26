#include "startup_fuzz_support.h"

#include "../leak_check.h"
#include "../scratch_dir.h"
#include "pc/pc.h"
#include "startup/startup.h"

#include <csetjmp>
#include <cstdlib>
#include <unistd.h>

namespace {
std::jmp_buf ExitJump;
int ExitCode = -1;

[[noreturn]] void CatchExit(int code) {
    ExitCode = code;
    std::longjmp(ExitJump, 1);
}
} // namespace

const std::string& FuzzScratchDir() {
    static std::string dir = [] {
        std::string made = FuzzMakeScratchDir("vendrix-fuzz-");
        if (made.empty()) std::abort();
        return made;
    }();
    return dir;
}

int RunStartupCaught(const std::vector<std::string>& args) {
    static std::string console;
    console.clear();
    PcConsoleCapture(&console);
    if (chdir(FuzzScratchDir().c_str()) != 0) std::abort();
    SessionInit();
    PcSetArguments(args);
    PcSetExitTrap(CatchExit);
    ExitCode = -1;
    FuzzLeakCheckPause();
    if (setjmp(ExitJump) == 0) DoorStartup("VENDRIX.DOC", "", "VENDRIX.ERR", "VENDRIX", "1.12b");
    FuzzLeakCheckResume();
    PcSetExitTrap(nullptr);
    PcConsoleCapture(nullptr);
    unlink("VENDRIX.ERR"); // the error file would only grow
    return ExitCode;
}
