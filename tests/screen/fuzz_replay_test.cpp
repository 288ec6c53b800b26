// Replays the key decoder's fuzz corpus.
#include "door_harness.h"

#include <gtest/gtest.h>

int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, KeyDecoderReplaysClean) {
    EXPECT_GT(ReplayCorpus("screen/corpus/key_decoder", FuzzKeyDecoder), 0);
}
