// Replays the CSV reader's fuzz corpus: every file read whole and in pieces alike.
#include "door_harness.h"
#include "shopfiles/shopfiles_internal.h"

#include <gtest/gtest.h>

int FuzzCsvReader(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, CsvReaderReplaysClean) {
    EXPECT_GT(ReplayCorpus("shopfiles/corpus/csv_reader", FuzzCsvReader), 0);
}
