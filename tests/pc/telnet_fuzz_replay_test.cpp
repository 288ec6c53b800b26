// Replays the telnet input filter's fuzz corpus, and checks the one property of the filter
// that needs two of it: two ends that start as the door starts negotiate to rest.
#include "pc/pc_uart.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

int FuzzTelnetFilter(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, TelnetFilterReplaysClean) {
    std::filesystem::path dir =
        std::filesystem::path(VENDRIX_SOURCE_DIR) / "fuzz/pc/corpus/telnet_filter";
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FuzzTelnetFilter(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(TelnetFilter, TwoEndsThatStartAlikeNegotiateToRest) {
    PcTelnetState a, b;
    std::string toB = PcTelnetStart(a), toA = PcTelnetStart(b);
    int rounds = 0;
    for (; !toA.empty() || !toB.empty(); ++rounds) {
        ASSERT_LT(rounds, 4) << "the negotiation does not come to rest";
        std::string data, fromB, fromA;
        PcTelnetDecode(b, reinterpret_cast<const unsigned char*>(toB.data()), toB.size(), data,
                       fromB);
        PcTelnetDecode(a, reinterpret_cast<const unsigned char*>(toA.data()), toA.size(), data,
                       fromA);
        EXPECT_EQ(data, "");
        toA = fromB;
        toB = fromA;
    }
    EXPECT_EQ(a.Ours[TelnetOptEcho], PcTelnetState::No); // the other end refuses to echo too
    EXPECT_EQ(a.Ours[TelnetOptSga], PcTelnetState::Yes);
    EXPECT_EQ(a.Peers[TelnetOptSga], PcTelnetState::Yes);
    EXPECT_EQ(a.Peers[TelnetOptEcho], PcTelnetState::No);
}
