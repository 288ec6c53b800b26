// Replays the start-up fuzz corpora: command lines and drop files.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

int FuzzCommandLine(const std::uint8_t* data, std::size_t size);
int FuzzDropFile(const std::uint8_t* data, std::size_t size);

namespace {
int Replay(const char* corpus, int (*target)(const std::uint8_t*, std::size_t)) {
    std::filesystem::path dir =
        std::filesystem::path(VENDRIX_SOURCE_DIR) / "fuzz/startup/corpus" / corpus;
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    return files;
}
} // namespace

TEST(FuzzCorpus, CommandLinesReplayClean) {
    std::filesystem::path here = std::filesystem::current_path();
    EXPECT_GT(Replay("command_line", FuzzCommandLine), 0);
    std::filesystem::current_path(here);
}

TEST(FuzzCorpus, DropFilesReplayClean) {
    std::filesystem::path here = std::filesystem::current_path();
    EXPECT_GT(Replay("drop_file", FuzzDropFile), 0);
    std::filesystem::current_path(here);
}
