// Replays the fuzz corpus of the order form: control files with the caller's keys.
#include "pc/pc.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

int FuzzOrderForm(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, OrderFormsReplayClean) {
    // A fast tick keeps the replay quick: a key read waits for the next tick.
    setenv("VENDRIX_CLOCK_RATE", "1000", 1);
    PcForgetSettings();
    std::filesystem::path dir =
        std::filesystem::path(VENDRIX_SOURCE_DIR) / "fuzz/order/corpus/order_form";
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FuzzOrderForm(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    EXPECT_GT(files, 0);
    unsetenv("VENDRIX_CLOCK_RATE");
    PcForgetSettings();
}
