// Replays the configuration file's fuzz corpus.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

int FuzzConfigFile(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, ConfigurationFilesReplayClean) {
    std::filesystem::path dir =
        std::filesystem::path(VENDRIX_SOURCE_DIR) / "fuzz/door/corpus/config";
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FuzzConfigFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    EXPECT_GT(files, 0);
}
