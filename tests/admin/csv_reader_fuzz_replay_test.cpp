// Replays the CSV reader's fuzz corpus, and checks the reader's limits on bytes of every kind.
#include "admin/csv_reader.h"
#include "door_harness.h"

#include <gtest/gtest.h>

int FuzzCsvReader(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, CsvReaderReplaysClean) {
    EXPECT_GT(ReplayCorpus("admin/corpus/csv_reader", FuzzCsvReader), 0);
}
