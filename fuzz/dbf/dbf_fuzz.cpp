// libFuzzer target: any bytes as a table file, opened and read record by record.
#include "../scratch_dir.h"
#include "dbf_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
std::string Dir;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Dir = FuzzMakeScratchDir("vendrix-fuzz-dbf.");
    if (Dir.empty()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = FuzzDbfTable(Dir, data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "dbf fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
