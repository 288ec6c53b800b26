// Replays the order-file reader's fuzz corpus.
#include "door_harness.h"

#include <gtest/gtest.h>

int FuzzOrderFile(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, OrderFileReaderReplaysClean) {
    EXPECT_GT(ReplayCorpus("shopfiles/corpus/order_file", FuzzOrderFile), 0);
}
