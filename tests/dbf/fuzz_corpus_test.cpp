// Replays the fuzz corpus and the fixture tables through the fuzz target's entry, so that
// every input the fuzzer once found keeps opening or being refused cleanly.
#include "../../fuzz/dbf/dbf_fuzz_entry.h"
#include "door_harness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"/fuzz/dbf/corpus", "/tests/fixtures"})
        for (auto& entry :
             std::filesystem::directory_iterator(VENDRIX_SOURCE_DIR + std::string(folder)))
            if (entry.is_regular_file() && entry.path().extension() != ".txt" &&
                entry.path().extension() != ".sh" && entry.path().extension() != ".md")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(DbfFuzzCorpus, EveryInputOpensOrEndsWithRuntimeError100) {
    std::vector<std::filesystem::path> files = CorpusFiles();
    ASSERT_GE(files.size(), 10u);
    ScratchDir dir;
    int refused = 0;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (!FuzzDbfHasTerminator(data, bytes.size())) ++refused;
        EXPECT_EQ(FuzzDbfTable(dir.Path(), data, bytes.size()), "") << file.string();
    }
    EXPECT_GT(refused, 0); // the corpus keeps some tables without a terminator
}

} // namespace
