// The inspection that tells, before DbfOpen, whether the reader can take a table: every table
// that other programs write passes, and each damaged image gets its one fault.
#include "dbf_test_util.h"
#include "pc/pc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

DbfInspection Inspect(const std::string& image) {
    return DbfInspectImage(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(),
                           static_cast<std::int64_t>(image.size()));
}

TEST(DbfInspect, EveryTableOfTheWritersAndTheDemoPasses) {
    std::vector<std::filesystem::path> tables;
    for (const char* folder : {"/tests/fixtures", "/demo"})
        for (auto& entry :
             std::filesystem::directory_iterator(VENDRIX_SOURCE_DIR + std::string(folder)))
            if (entry.path().extension() == ".dbf" || entry.path().extension() == ".DBF")
                tables.push_back(entry.path());
    ASSERT_GE(tables.size(), 10u);
    ScratchDir dir;
    for (const std::filesystem::path& table : tables) {
        DbfInspection inspection;
        ASSERT_EQ(DbfInspectFile(table.string(), inspection), DosOk) << table;
        EXPECT_TRUE(inspection.Sound) << table << ": " << inspection.Fault;
        EXPECT_TRUE(inspection.KnownVersion) << table;
        DbfInit();
        OpenImage(dir, ReadBytes(table));
        EXPECT_EQ(inspection.FieldCount, DbfTable.FieldCount) << table;
        EXPECT_EQ(inspection.HeldRecords, DbfTable.RecordCount) << table;
        EXPECT_EQ(inspection.HeaderLength, DbfTable.HeaderLength) << table;
        EXPECT_EQ(inspection.RecordLength, DbfTable.RecordLength) << table;
        DbfInit();
    }
}

std::string Patched(std::string image, std::size_t at, std::string bytes) {
    image.replace(at, bytes.size(), bytes);
    return image;
}

const std::vector<FieldSpec> Fields = {{"SKU_NUMBER", 10}, {"PRICE", 8}};
const std::string Good = TableImage(Fields, {" MDM-1       129.95", " MDM-2        49.00"});

struct Damage {
    const char* Name;
    std::string Image;
    const char* Fault; // the start of the fault
    bool EndsReader;
};

const Damage Damages[] = {
    {"Empty", "", "is empty (0 bytes)", true},
    {"CutInsideTheFirst32", Good.substr(0, 20),
     "is cut inside its header (20 bytes; the header alone takes 32)", true},
    {"HeaderAlone", Good.substr(0, 32),
     "holds a header alone (32 bytes, no field descriptors and no end mark 0Dh)", true},
    {"CutInsideADescriptor", Good.substr(0, 50), "is cut inside its header: its field", true},
    {"NoTerminator", Good.substr(0, 96),
     "is cut inside its header: its field descriptors run to the end of the file (96 bytes)", true},
    {"NotADbaseTable", "#!/bin/sh\necho this is no table at all, not even a little\n",
     "is no dBASE table (its first byte is 23h) and ", true},
    {"NoFields", TableImage({}, {}), "has no fields", false},
    {"HeaderLengthInsideTheDescriptors", Patched(Good, 8, std::string("\x40\x00", 2)),
     "says its header is 64 bytes long, but its field descriptors take 97 bytes", false},
    {"HeaderLengthPastTheEnd", Patched(Good, 8, std::string("\x00\x10", 2)),
     "is cut inside its header (135 bytes of 4096 bytes)", false},
    {"RecordShorterThanItsFields", Patched(Good, 10, std::string("\x05\x00", 2)),
     "says its records are 5 bytes long, but its fields take 19 bytes", false},
    {"ControlByteInAName", Patched(Good, 33, "\x1b"), "field 1 has a damaged name", false},
    {"UnknownType", Patched(Good, 32 + 32 + 11, "X"),
     "field 2 has the type 58h, none that dBASE writes", false},
};

class DbfInspectDamage : public testing::TestWithParam<Damage> {};

TEST_P(DbfInspectDamage, GivesItsFaultAndWhetherTheReaderEnds) {
    const Damage& damage = GetParam();
    DbfInspection inspection = Inspect(damage.Image);
    EXPECT_FALSE(inspection.Sound);
    EXPECT_EQ(inspection.Fault.rfind(damage.Fault, 0), 0u) << inspection.Fault;
    EXPECT_EQ(inspection.EndsReader, damage.EndsReader);
}

INSTANTIATE_TEST_SUITE_P(OneEach, DbfInspectDamage, testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DbfInspect, AGoodImageAndItsLanguageByte) {
    DbfInspection good = Inspect(Patched(Good, 29, "\x57"));
    EXPECT_TRUE(good.Sound) << good.Fault;
    EXPECT_EQ(good.FieldCount, 2);
    EXPECT_EQ(good.HeldRecords, 2);
    EXPECT_EQ(good.Language, 0x57);
    EXPECT_EQ(DbfLanguageCodePage(0x57), "1252");
    EXPECT_EQ(DbfLanguageCodePage(0x01), "437");
    EXPECT_EQ(DbfLanguageCodePage(0x1B), "437");
    EXPECT_EQ(DbfLanguageCodePage(0x65), "866");
    EXPECT_EQ(DbfLanguageCodePage(0xFF), "");
}

// A header longer than a header can be: the descriptors must end within 64 KiB.
TEST(DbfInspect, DescriptorsWithoutEndInTheFirst64KiB) {
    std::string image = Good.substr(0, 32) + std::string(70000, 'A');
    DbfInspection inspection =
        DbfInspectImage(reinterpret_cast<const std::uint8_t*>(image.data()), DbfInspectBytes,
                        static_cast<std::int64_t>(image.size()));
    EXPECT_FALSE(inspection.Sound);
    EXPECT_EQ(inspection.Fault.rfind("has no end to its field descriptors in the first", 0), 0u)
        << inspection.Fault;
}

} // namespace

// The count held as DbfOpen holds it: whole records inside the file and below 4 GiB, where
// 32-bit positions end.
TEST(DbfInspect, HeldRecordsEndAtFourGiB) {
    const std::int64_t GiB4 = std::int64_t{1} << 32;
    const struct {
        int HeaderLength;
        int RecordLength;
        std::uint32_t Claimed;
        std::int64_t FileSize;
        std::int64_t Held;
    } cases[] = {
        // Exactly 4 GiB of header and records: all of them.
        {4096, 4096, 1048575, GiB4, 1048575},
        // One more record past 4 GiB, in the file: not counted.
        {4096, 4096, 1048576, GiB4 + 4096, 1048575},
        // A record that would end one byte past 4 GiB.
        {4097, 4096, 1048575, GiB4 + 4096, 1048574},
        {65, 4096, 0x110000, 65 + std::int64_t{0x110000} * 4096, 1048575},
        // One-byte records: the count stops at 2^32 - header, within the range of a count.
        {65, 1, 0x7FFFFFFF, 65 + std::int64_t{0x7FFFFFFF}, 0x7FFFFFFF},
        // Below 4 GiB the file alone decides, as before.
        {65, 100, 1000, 65 + 999 * 100, 999},
        {65, 100, 1000, 65 + 1000 * 100 + 99, 1000},
    };
    const std::vector<FieldSpec> f = {{"A", 10}};
    for (const auto& c : cases) {
        std::string image = TableImage(f, {}, c.Claimed, c.HeaderLength, c.RecordLength);
        DbfInspection inspection = DbfInspectImage(
            reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), c.FileSize);
        EXPECT_EQ(inspection.HeldRecords, c.Held)
            << c.HeaderLength << " + " << c.Claimed << " x " << c.RecordLength;
    }
}
