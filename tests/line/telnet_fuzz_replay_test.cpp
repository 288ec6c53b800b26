// Replays the telnet input filter's fuzz corpus, and checks the one property of the filter
// that needs two of it: two ends that start as the door starts negotiate to rest.
#include "door_harness.h"
#include "line/telnet_internal.h"

#include <gtest/gtest.h>

int FuzzTelnetFilter(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, TelnetFilterReplaysClean) {
    EXPECT_GT(ReplayCorpus("line/corpus/telnet_filter", FuzzTelnetFilter), 0);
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
