// Replays the start-up fuzz corpora: command lines and drop files.
#include "door_harness.h"

#include <filesystem>
#include <gtest/gtest.h>

int FuzzCommandLine(const std::uint8_t* data, std::size_t size);
int FuzzDropFile(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, CommandLinesReplayClean) {
    std::filesystem::path here = std::filesystem::current_path();
    EXPECT_GT(ReplayCorpus("startup/corpus/command_line", FuzzCommandLine), 0);
    std::filesystem::current_path(here);
}

TEST(FuzzCorpus, DropFilesReplayClean) {
    std::filesystem::path here = std::filesystem::current_path();
    EXPECT_GT(ReplayCorpus("startup/corpus/drop_file", FuzzDropFile), 0);
    std::filesystem::current_path(here);
}
