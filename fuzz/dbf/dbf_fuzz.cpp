// libFuzzer target: any bytes as a table file, opened and read record by record.
#include "dbf_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
std::string Dir;

void RemoveDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/vendrix-fuzz-dbf.XXXXXX";
    if (!mkdtemp(name)) std::abort();
    Dir = name;
    std::atexit(RemoveDir);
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
