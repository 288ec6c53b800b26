#include "startup_fuzz_support.h"

#include "../exit_trap.h"
#include "../scratch_dir.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"

#include <cstdlib>
#include <unistd.h>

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
    int exitCode = -1;
    FuzzRunUntilExit([] { DoorStartup("VENDRIX.DOC", "", "VENDRIX.ERR", "VENDRIX", "1.12b"); },
                     exitCode);
    PcConsoleCapture(nullptr);
    unlink("VENDRIX.ERR"); // the error file would only grow
    return exitCode;
}
