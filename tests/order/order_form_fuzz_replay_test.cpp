// Replays the fuzz corpus of the order form: control files with the caller's keys.
#include "door_harness.h"
#include "pc/pc.h"

#include <cstdlib>
#include <gtest/gtest.h>

int FuzzOrderForm(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, OrderFormsReplayClean) {
    // A fast tick keeps the replay quick: a key read waits for the next tick.
    setenv("VENDRIX_CLOCK_RATE", "1000", 1);
    PcForgetSettings();
    EXPECT_GT(ReplayCorpus("order/corpus/order_form", FuzzOrderForm), 0);
    unsetenv("VENDRIX_CLOCK_RATE");
    PcForgetSettings();
}
