// Replays the fuzz corpus of vendrix-admin node's telnet exchange.
#include "door_harness.h"

#include <gtest/gtest.h>

int FuzzNodeExchange(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, NodeExchangeReplaysClean) {
    EXPECT_GT(ReplayCorpus("services/corpus/node_exchange", FuzzNodeExchange), 0);
}
