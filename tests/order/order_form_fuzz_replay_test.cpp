// Replays the fuzz corpus of the order form: control files with the caller's keys. The keys
// come one a tick, so the corpus is replayed in shards that the test run spreads out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

int FuzzOrderForm(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::size_t Shards = 24;

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(VENDRIX_SOURCE_DIR) / "fuzz/order/corpus/order_form"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

class OrderFormCorpus : public testing::TestWithParam<std::size_t> {};

TEST_P(OrderFormCorpus, ShardReplaysClean) {
    // A fast tick keeps the replay quick.
    setenv("VENDRIX_CLOCK_RATE", "1000", 1);
    std::vector<std::filesystem::path> files = CorpusFiles();
    ASSERT_GE(files.size(), Shards);
    for (std::size_t i = GetParam(); i < files.size(); i += Shards) {
        std::ifstream in(files[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FuzzOrderForm(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(FuzzCorpus, OrderFormCorpus, testing::Range<std::size_t>(0, Shards));
