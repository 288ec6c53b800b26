// Any content as the drop file of any kind: read or refused with a coded report, the fields
// within their limits.
#include "pc/pc.h"
#include "startup/startup.h"
#include "startup_fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int FuzzDropFile(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const DropFileKind& kind = DropFileKinds[data[0] % 15];
    std::string name = kind.Switch == 'O'   ? "LastUser.Dat"
                       : kind.Switch == 'R' ? "DoorInfo.Def"
                                            : kind.FileName;
    std::string path = FuzzScratchDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    int code = RunStartupCaught({std::string("/") + kind.Switch, "/J:x.cfg"});
    std::remove(path.c_str());
    if (code == -1) {
        if (DoorSession.CallerName.size() > 39 || DoorSession.CallerDetail.size() > 39 ||
            DoorSession.PortIndex > 3 || DoorSession.PortIrq > 15 ||
            DoorSession.MinutesGranted > 50)
            std::abort();
    } else if (code != 0) {
        std::abort();
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzDropFile(data, size);
}
#endif
