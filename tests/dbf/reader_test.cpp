// The table reader on images made byte by byte: layout, raw texts, short reads, damaged and
// oversized tables, and tables that are not open.
#include "dbf/dbf.h"
#include "dbf_test_util.h"
#include "pc/pc.h"
#include "screen/screen.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

class DbfReader : public testing::Test {
  protected:
    void SetUp() override {
        DbfInit();
        PcConsoleCapture(&console_);
    }
    void TearDown() override {
        DbfClose();
        PcConsoleCapture(nullptr);
    }
    ScratchDir dir_;
    std::string console_;
};

std::string Buffer(int from, int length) {
    return std::string(reinterpret_cast<const char*>(DbfTable.RecordBuffer + from), length);
}

const std::vector<FieldSpec> Product = {{"CATAGORY", 8}, {"SKU_NUMBER", 6}, {"PRICE", 8},
                                        {"FLAG", 1},     {"NOTE", 10},      {"DESCRIPTION", 3},
                                        {"AB\0XYZ"s, 0}};

TEST_F(DbfReader, ReadsHeaderDescriptorsAndRawTexts) {
    OpenImage(dir_, TableImage(Product, {" Modems  MDM-14   12.50\0AB\0\0\0\0\0\0\0\0abc"s,
                                         "*Cables  CBL-NU    2.00 x         xyz"s}));
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.RecordCount, 2);
    EXPECT_EQ(DbfTable.HeaderLength, 32 + 7 * 32 + 1);
    EXPECT_EQ(DbfTable.RecordLength, 1 + 8 + 6 + 8 + 1 + 10 + 3);
    ASSERT_EQ(DbfTable.FieldCount, 7);
    // all 11 bytes as stored: the NUL padding, an 11-letter name without NUL, bytes after a NUL
    EXPECT_EQ(DbfTable.FieldName[1], "CATAGORY\0\0\0"s);
    EXPECT_EQ(DbfTable.FieldName[2], "SKU_NUMBER\0"s);
    EXPECT_EQ(DbfTable.FieldName[6], "DESCRIPTION");
    EXPECT_EQ(DbfTable.FieldName[7], "AB\0XYZ\0\0\0\0\0"s);
    const int offsets[] = {0, 2, 10, 16, 24, 25, 35, 38};
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(DbfTable.FieldOffset[i], offsets[i]) << "field " << i;
    EXPECT_EQ(DbfTable.FieldLength[5], 10);

    DbfReadRecord(1);
    EXPECT_EQ(Texts(), "[Modems  ][MDM-14][   12.50][ ][AB\0\0\0\0\0\0\0\0][abc][]"s);
    EXPECT_EQ(DbfTable.RecordBuffer[1], ' ');
    DbfReadRecord(2); // the deletion mark is not looked at
    EXPECT_EQ(DbfTable.RecordBuffer[1], '*');
    EXPECT_EQ(Texts(), "[Cables  ][CBL-NU][    2.00][ ][x         ][xyz][]");
    EXPECT_EQ(console_, "");
}

TEST_F(DbfReader, ATerminatorAtOffset32MeansNoFields) {
    OpenImage(dir_, TableImage({}, {"*", " "}));
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.FieldCount, 0);
    EXPECT_EQ(DbfTable.HeaderLength, 33);
    DbfReadRecord(1);
    EXPECT_EQ(Texts(), "");
    EXPECT_EQ(DbfTable.RecordBuffer[1], '*');
}

TEST_F(DbfReader, CountIsHeldToWholeRecordsAndShortReadsKeepThePreviousBytes) {
    const std::vector<FieldSpec> f = {{"A", 4}, {"B", 4}};
    OpenImage(dir_, TableImage(f, {" AAAABBBB", " CCCCDDDD", " EE"}, 5));
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.RecordCount, 2); // the header claims 5; two whole records fit
    DbfReadRecord(2);
    EXPECT_EQ(Texts(), "[CCCC][DDDD]");
    DbfReadRecord(3); // the file ends inside record 3
    EXPECT_EQ(Texts(), "[EECC][DDDD]");
    DbfReadRecord(5); // wholly past the end: nothing read
    EXPECT_EQ(Texts(), "[EECC][DDDD]");
    DbfReadRecord(1);
    DbfReadRecord(4);
    EXPECT_EQ(Texts(), "[AAAA][BBBB]");
}

TEST_F(DbfReader, RecordsStartAtTheHeaderLengthWhateverTheDescriptors) {
    const std::vector<FieldSpec> f = {{"A", 3}};
    // a gap after the terminator, as Visual FoxPro's backlink leaves
    std::string gap = TableImage(f, {" ONE", " TWO"}, -1, 65 + 263);
    OpenImage(dir_, gap);
    DbfReadRecord(2);
    EXPECT_EQ(Texts(), "[TWO]");
    DbfClose();
    // a header length that points into the descriptors: records are read from there
    std::string inside = TableImage(f, {" ONE"}, -1, 32);
    OpenImage(dir_, inside);
    ASSERT_EQ(DbfTable.FieldCount, 1);
    DbfReadRecord(1);
    EXPECT_EQ(Buffer(1, 5), inside.substr(32, 5));
    EXPECT_EQ(Texts(), "[" + inside.substr(33, 3) + "]");
}

TEST_F(DbfReader, PositionsAreThirtyTwoBitArithmetic) {
    const std::vector<FieldSpec> f = {{"A", 10}};
    std::string first = " FIRST     " + std::string(4096 - 11, '.');
    std::string second = " SECOND    " + std::string(4096 - 11, '.');
    OpenImage(dir_, TableImage(f, {first, second}, -1, -1, 4096));
    ASSERT_TRUE(DbfTable.IsOpen);
    DbfReadRecord(2);
    EXPECT_EQ(Texts(), "[SECOND    ]");
    DbfReadRecord(1048577); // (n - 1) * 4096 wraps to 0: record 1
    EXPECT_EQ(Texts(), "[FIRST     ]");
    for (std::int32_t n : {0, -1, INT_MIN, INT_MAX, 1048578}) {
        DbfReadRecord(2);
        DbfReadRecord(n); // far past the end, or wrapped to record 2: never a failure
        EXPECT_EQ(Texts(), "[SECOND    ]") << n;
    }
    DbfClose();
    // record 0 of a table whose header is longer than a record lies inside the header
    std::string small = TableImage(f, {" 0123456789"});
    OpenImage(dir_, small);
    DbfReadRecord(0);
    EXPECT_EQ(Buffer(1, 11), small.substr(small.size() - 22, 11));
}

// A table past 4 GiB (a sparse file): the count ends with the last record below 4 GiB, so a
// scan reads every record at its own place and never one whose position wraps to record 1.
TEST_F(DbfReader, ATableBeyondFourGiBIsHeldToItsFirstFourGiB) {
    const std::vector<FieldSpec> f = {{"A", 10}};
    const std::int64_t recordLength = 4096, claimed = 0x110000;
    std::string head = TableImage(f, {}, claimed, -1, static_cast<int>(recordLength));
    const std::int64_t header = static_cast<std::int64_t>(head.size());
    const std::int64_t size = header + claimed * recordLength;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<std::int64_t>(limit.rlim_cur) < size)
        GTEST_SKIP() << "the file-size limit (ulimit -f) is below the 4.3 GiB this table takes";
    const std::string path = dir_.File("HUGE.DBF");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    auto place = [&](std::int64_t n, const std::string& text) {
        std::string record = " " + text + std::string(recordLength - 1 - text.size(), '.');
        return pwrite(fd, record.data(), record.size(), header + (n - 1) * recordLength) ==
               static_cast<ssize_t>(record.size());
    };
    const std::int64_t last = ((std::int64_t{1} << 32) - header) / recordLength; // 1048575
    bool written = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                   place(1, "FIRST     ") && place(last, "LAST      ") &&
                   place(last + 2, "WRAPS     ") && ftruncate(fd, size) == 0;
    const int error = errno;
    close(fd);
    if (!written) {
        unlink(path.c_str());
        GTEST_SKIP() << "the file system refuses a sparse file of 4.3 GiB: "
                     << std::strerror(error);
    }
    DbfTable.BaseName = dir_.File("HUGE");
    DbfOpen();
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.RecordCount, last);
    DbfReadRecord(1);
    EXPECT_EQ(Texts(), "[FIRST     ]");
    DbfReadRecord(static_cast<std::int32_t>(last));
    EXPECT_EQ(Texts(), "[LAST      ]");
    // Record last + 2 starts at 2^32 + header: read, it wraps to record 1, which is why no
    // scan is sent there.
    DbfReadRecord(static_cast<std::int32_t>(last + 2));
    EXPECT_EQ(Texts(), "[FIRST     ]");
    DbfInspection inspection;
    ASSERT_EQ(DbfInspectFile(path, inspection), DosOk);
    EXPECT_EQ(inspection.HeldRecords, last);
    DbfClose();
    unlink(path.c_str());
}

TEST_F(DbfReader, OnlyTheFirst128DescriptorsBecomeFields) {
    std::vector<FieldSpec> many;
    std::string record = " ";
    for (int i = 1; i <= 130; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%03d", i);
        many.push_back({name, 1});
        record += static_cast<char>('!' + i % 90);
    }
    OpenImage(dir_, TableImage(many, {record}));
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.HeaderLength, 32 + 130 * 32 + 1);
    EXPECT_EQ(DbfTable.RecordLength, 131);
    ASSERT_EQ(DbfTable.FieldCount, 128);
    EXPECT_EQ(DbfTable.FieldName[128], "F128\0\0\0\0\0\0\0"s);
    EXPECT_EQ(DbfTable.FieldOffset[128], 129);
    DbfReadRecord(1);
    EXPECT_EQ(DbfTable.FieldText[1], record.substr(1, 1));
    EXPECT_EQ(DbfTable.FieldText[128], record.substr(128, 1));
}

TEST_F(DbfReader, OfALongRecordOnlyTheFirst4096BytesAreRead) {
    std::vector<FieldSpec> wide;
    std::string one = " ", two = " ";
    for (int i = 0; i < 20; ++i) {
        wide.push_back({"W" + std::to_string(i + 1), 250});
        one += std::string(250, static_cast<char>('A' + i));
        two += std::string(250, static_cast<char>('a' + i));
    }
    OpenImage(dir_, TableImage(wide, {one, two}));
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.RecordLength, 5001);
    DbfReadRecord(2); // still 5001 bytes after record 1
    EXPECT_EQ(DbfTable.FieldText[1], std::string(250, 'a'));
    EXPECT_EQ(DbfTable.FieldText[16], std::string(250, 'p'));
    EXPECT_EQ(DbfTable.FieldOffset[17], 4002);
    EXPECT_EQ(DbfTable.FieldText[17], std::string(4096 - 4002 + 1, 'q')); // cut at 4096
    for (int i = 18; i <= 20; ++i)
        EXPECT_EQ(DbfTable.FieldText[i], "") << i;
    DbfReadRecord(1);
    EXPECT_EQ(DbfTable.FieldText[17], std::string(95, 'Q'));
}

TEST_F(DbfReader, FieldsRunningPastTheRecordKeepOnlyWhatLiesInside) {
    // a long record first, so that the buffer holds bytes past the short records below
    std::vector<FieldSpec> wide = {{"W", 100}};
    OpenImage(dir_, TableImage(wide, {" " + std::string(100, '#')}));
    DbfReadRecord(1);
    DbfClose();

    const std::vector<FieldSpec> f = {{"A", 5}, {"B", 20}, {"C", 1}, {"D", 1}};
    OpenImage(dir_, TableImage(f, {"1ABCDEFGHI", "2abcdefghi"}, -1, -1, 10));
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.RecordLength, 10);
    DbfReadRecord(2);
    EXPECT_EQ(Texts(), "[abcde][fghi][][]");
    DbfReadRecord(1);
    EXPECT_EQ(Texts(), "[ABCDE][FGHI][][]");
}

TEST_F(DbfReader, DamagedHeadersOpenWithoutFailing) {
    const std::vector<FieldSpec> f = {{"A", 3}, {"B", 2}};
    std::string farHeader = TableImage(f, {" abcde"});
    farHeader[8] = '\x60', farHeader[9] = '\xEA'; // 60000, past the end of the file
    struct Case {
        const char* What;
        std::string Image;
        std::int32_t Count;
        std::string Texts;
    };
    const Case cases[] = {
        {"record length 0", TableImage(f, {" abcde"}, -1, -1, 0), 0, "[][]"},
        {"count 0FFFFFFFFh", TableImage(f, {" abcde"}, 0xFFFFFFFF), -1, "[abc][de]"},
        {"count 7FFFFFFFh", TableImage(f, {" abcde"}, 0x7FFFFFFF), 1, "[abc][de]"},
        {"header length past the end", farHeader, 0,
         "[\0\0\0][\0\0]"s}, // nothing read: the NULs of a fresh buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DbfInit();
        OpenImage(dir_, c.Image);
        ASSERT_TRUE(DbfTable.IsOpen);
        EXPECT_EQ(DbfTable.RecordCount, c.Count);
        for (std::int32_t n : {1, 2, 100000, INT_MAX})
            DbfReadRecord(n);
        DbfReadRecord(1);
        EXPECT_EQ(Texts(), c.Texts);
        DbfClose();
    }
}

TEST_F(DbfReader, AFileEndingBeforeTheTerminatorIsRuntimeError100) {
    std::string header = TableImage({}, {}).substr(0, 32);
    std::string descriptor = TableImage({{"A", 3}}, {}).substr(32, 32);
    std::string many;
    for (int i = 0; i < 140; ++i)
        many += descriptor;
    struct Case {
        const char* What;
        std::string Image;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"truncated header", header.substr(0, 10)},
        {"header only", header},
        {"one descriptor, no terminator", header + descriptor},
        {"file ends inside a descriptor", header + descriptor.substr(0, 20)},
        {"0Dh only inside a descriptor",
         header + descriptor.substr(0, 5) + "\x0D" + descriptor.substr(6)},
        {"more than 128 descriptors, no terminator", header + many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        dir_.Write("BAD.DBF", c.Image);
        DbfTable.BaseName = dir_.File("BAD");
        EXPECT_EXIT(DbfOpen(), testing::ExitedWithCode(100), "");
    }
}

TEST_F(DbfReader, ATableThatIsNotOpenReadsAsEmpty) {
    OpenImage(dir_, TableImage(Product, {" Modems  MDM-14   12.50 AB        abc"}));
    DbfReadRecord(1);
    DbfClose();
    EXPECT_FALSE(DbfTable.IsOpen);
    DbfReadRecord(1);
    EXPECT_EQ(Texts(), "[][][][][][][]");

    for (const char* missing : {"NONE", "NODIR/TABLE", ""}) {
        SCOPED_TRACE(missing);
        OpenImage(dir_, TableImage(Product, {" Modems  MDM-14   12.50 AB        abc"}));
        DbfClose();
        DbfTable.BaseName = dir_.File(missing);
        DbfOpen();
        EXPECT_FALSE(DbfTable.IsOpen);
        // the previous table's names stay, but nothing of it can be read
        EXPECT_EQ(DbfTable.RecordCount, 0);
        EXPECT_EQ(DbfTable.FieldCount, 7);
        EXPECT_EQ(DbfTable.FieldName[2], "SKU_NUMBER\0"s);
        DbfReadRecord(1);
        EXPECT_EQ(Texts(), "[][][][][][][]");
        DbfClose();
    }
    dir_.MakeDir("FOLDER.DBF");
    DbfTable.BaseName = dir_.File("FOLDER");
    DbfOpen();
    EXPECT_FALSE(DbfTable.IsOpen);
    EXPECT_EQ(console_, ""); // nothing is shown
}

TEST_F(DbfReader, ATableThatCannotBeWrittenOpensAndIsLeftAsItWas) {
    std::string image = TableImage(Product, {" Modems  MDM-14   12.50 AB        abc"});
    dir_.Write("ReadOnly.Dbf", image, 0444);
    DbfTable.BaseName = dir_.File("READONLY"); // any letter case
    DbfOpen();
    ASSERT_TRUE(DbfTable.IsOpen);
    DbfReadRecord(1);
    EXPECT_EQ(DbfTable.FieldText[2], "MDM-14");
    DbfClose();
    EXPECT_EQ(dir_.Read("ReadOnly.Dbf"), image);
}

int OpenDescriptors() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

TEST_F(DbfReader, ClosingTwiceOrOpeningAgainLeaksNothing) {
    std::string image = TableImage(Product, {" Modems  MDM-14   12.50 AB        abc"});
    OpenImage(dir_, image);
    DbfClose();
    DbfClose(); // does nothing
    EXPECT_FALSE(DbfTable.IsOpen);
    int before = OpenDescriptors();
    for (int i = 0; i < 50; ++i)
        OpenImage(dir_, image); // no close between
    EXPECT_TRUE(DbfTable.IsOpen);
    DbfClose();
    EXPECT_EQ(OpenDescriptors(), before);
}

// A table of 97-byte records, so that records straddle the read-ahead window's edges; every
// byte differs from the same byte of the records before and after.
std::string NumberedRecord(int n) {
    std::string record = " ";
    for (int j = 0; j < 96; ++j)
        record += static_cast<char>('A' + (n * 31 + j * 7) % 26);
    return record;
}

const std::vector<FieldSpec> Numbered = {{"N", 7}, {"X", 40}, {"M", 49}};

TEST_F(DbfReader, EveryOrderOfReadingGivesTheSameRecords) {
    const int count = 3000;
    std::vector<std::string> records;
    for (int n = 1; n <= count; ++n)
        records.push_back(NumberedRecord(n));
    OpenImage(dir_, TableImage(Numbered, records));
    ASSERT_TRUE(DbfTable.IsOpen);
    auto expectRecord = [&](int n) {
        DbfReadRecord(n);
        const std::string& r = records[n - 1];
        ASSERT_EQ(Texts(),
                  "[" + r.substr(1, 7) + "][" + r.substr(8, 40) + "][" + r.substr(48, 49) + "]")
            << "record " << n;
    };
    for (int n = 1; n <= count; ++n)
        expectRecord(n);
    for (int n = count; n >= 1; --n)
        expectRecord(n);
    for (int k = 0; k < count; ++k)
        expectRecord(static_cast<int>((k * 7919L) % count) + 1);
}

TEST_F(DbfReader, TheWindowsEdgeMayFallOnAnyByteOfARecord) {
    // The first window starts at the header; a header longer by one byte moves the edge of the
    // window by one byte within the records, through every byte of a record.
    const int count = 700; // 68 KB, past the first window
    std::vector<std::string> records;
    for (int n = 1; n <= count; ++n)
        records.push_back(NumberedRecord(n));
    for (int gap = 0; gap < 97; ++gap) {
        DbfInit();
        OpenImage(dir_, TableImage(Numbered, records, -1, 32 + 3 * 32 + 1 + gap));
        ASSERT_TRUE(DbfTable.IsOpen);
        for (int n = 1; n <= count; ++n) {
            DbfReadRecord(n);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(DbfTable.RecordBuffer + 1), 97),
                      records[n - 1])
                << "record " << n << " with a header " << gap << " bytes longer";
        }
        DbfClose();
    }
}

// Read system calls of this process so far, or -1 when the system does not tell.
long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

TEST_F(DbfReader, ASequentialScanReadsInLargeBlocks) {
    const int count = 10000; // about 1 MB
    std::vector<std::string> records;
    for (int n = 1; n <= count; ++n)
        records.push_back(NumberedRecord(n));
    OpenImage(dir_, TableImage(Numbered, records));
    ASSERT_TRUE(DbfTable.IsOpen);
    long before = ReadCalls();
    if (before < 0) GTEST_SKIP() << "no read counter in /proc/self/io";
    std::size_t seen = 0;
    for (int n = 1; n <= count; ++n) {
        DbfReadRecord(n);
        for (int i = 1; i <= DbfTable.FieldCount; ++i)
            seen += DbfTable.FieldText[i].size();
    }
    long calls = ReadCalls() - before - 1; // the counter's own read
    EXPECT_EQ(seen, static_cast<std::size_t>(count) * 96);
    EXPECT_LT(calls, 60) << "a scan of " << count << " records";
}

} // namespace
