// Any command line of up to eight arguments (split at blanks and NULs): the start-up accepts
// it or ends through its fatal report, and what it accepted is within the record's limits.
#include "pc/pc.h"
#include "startup/startup.h"
#include "startup_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

int FuzzCommandLine(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 8; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == ' ' || c == '\0') {
            if (!args.back().empty()) args.emplace_back();
        } else {
            args.back() += c;
        }
    }
    if (args.back().empty()) args.pop_back();
    int code = RunStartupCaught(args);
    if (code == -1) {
        if (DoorSession.CallerName.size() > 39 || DoorSession.CallerDetail.size() > 39 ||
            DoorSession.PortIndex > 3 || DoorSession.PortIrq > 15 ||
            DoorSession.ConfigFileName.size() > 255 || DoorSession.HomeDir.size() > 79 ||
            DoorSession.LocalEcho == DoorSession.LocalMode)
            std::abort();
    } else if (code != 0) {
        std::abort(); // every start-up fault ends with exit code 0
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzCommandLine(data, size);
}
#endif
