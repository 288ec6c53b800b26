// Replays the configuration file's fuzz corpus.
#include "door_harness.h"

#include <gtest/gtest.h>

int FuzzConfigFile(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, ConfigurationFilesReplayClean) {
    EXPECT_GT(ReplayCorpus("door/corpus/config", FuzzConfigFile), 0);
}
