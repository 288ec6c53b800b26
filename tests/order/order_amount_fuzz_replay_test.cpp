// Replays the fuzz corpus of the price texts.
#include "door_harness.h"

#include <gtest/gtest.h>

int FuzzOrderAmount(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, OrderAmountsReplayClean) {
    EXPECT_GT(ReplayCorpus("order/corpus/order_amount", FuzzOrderAmount), 0);
}
