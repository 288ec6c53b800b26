// Tables written by other programs (tests/fixtures, made by make_fixtures.sh) read exactly as
// python3-dbfread reads them with raw values.
#include "dbf/dbf.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <vector>

namespace {

struct Expected {
    std::map<std::string, long> Numbers; // version (hex), records, headerlength, ...
    std::vector<std::string> Names;
    std::vector<int> Widths;
    std::vector<std::vector<std::string>> Live, Deleted;
};

std::string FromHex(const std::string& hex) {
    std::string bytes;
    if (hex == "-") return bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

Expected ReadExpected(const std::filesystem::path& file) {
    Expected e;
    std::ifstream in(file);
    std::string line;
    bool deleted = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key.empty() || key[0] == '#') continue;
        if (key == "field") {
            std::string name, type;
            int width = 0;
            words >> name >> type >> width;
            e.Names.push_back(name);
            e.Widths.push_back(width);
        } else if (key == "record") {
            std::vector<std::string> values;
            for (std::string hex; words >> hex;)
                values.push_back(FromHex(hex));
            (deleted ? e.Deleted : e.Live).push_back(values);
        } else {
            std::string value;
            words >> value;
            e.Numbers[key] = std::stol(value, nullptr, key == "version" ? 16 : 10);
            if (key == "deleted") deleted = true;
        }
    }
    return e;
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(VENDRIX_SOURCE_DIR "/tests/fixtures"))
        if (entry.path().extension() == ".dbf") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FixturePath(const std::string& name) {
    return VENDRIX_SOURCE_DIR "/tests/fixtures/" + name;
}

class DbfFixture : public testing::TestWithParam<std::string> {};

TEST_P(DbfFixture, ReadsAsDbfreadReadsIt) {
    Expected e = ReadExpected(FixturePath(GetParam()) + ".expected.txt");
    ASSERT_FALSE(e.Names.empty()) << "no expected texts for " << GetParam();

    DbfInit();
    DbfTable.BaseName = FixturePath(GetParam()); // the file is .dbf, the reader asks for .DBF
    DbfOpen();
    ASSERT_TRUE(DbfTable.IsOpen);
    EXPECT_EQ(DbfTable.RecordCount, e.Numbers["records"]);
    EXPECT_EQ(DbfTable.HeaderLength, e.Numbers["headerlength"]);
    EXPECT_EQ(DbfTable.RecordLength, e.Numbers["recordlength"]);
    ASSERT_EQ(DbfTable.FieldCount, e.Names.size());
    for (std::size_t i = 0; i < e.Names.size(); ++i) {
        const std::string& name = DbfTable.FieldName[i + 1];
        EXPECT_EQ(name.size(), 11u);
        EXPECT_EQ(name.substr(0, name.find('\0')), e.Names[i]);
        EXPECT_EQ(DbfTable.FieldLength[i + 1], e.Widths[i]) << e.Names[i];
    }
    EXPECT_EQ(DbfTable.FieldName[1].substr(0, 8), "CATAGORY");

    // dbfread gives the live and the deleted records apart, each in file order
    std::vector<std::vector<std::string>> live, deleted;
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        std::vector<std::string> texts(DbfTable.FieldText + 1,
                                       DbfTable.FieldText + 1 + DbfTable.FieldCount);
        (DbfTable.RecordBuffer[1] == '*' ? deleted : live).push_back(texts);
    }
    DbfClose();
    // the one rule of our own: a one-byte field holding NUL reads as a blank
    for (auto* records : {&e.Live, &e.Deleted})
        for (auto& r : *records)
            for (std::string& v : r)
                if (v == std::string(1, '\0')) v = " ";
    ASSERT_EQ(live.size(), e.Live.size());
    ASSERT_EQ(deleted.size(), e.Deleted.size());
    for (std::size_t r = 0; r < live.size(); ++r)
        for (std::size_t f = 0; f < e.Names.size(); ++f)
            EXPECT_EQ(live[r][f], e.Live[r][f]) << "live record " << r + 1 << " " << e.Names[f];
    for (std::size_t r = 0; r < deleted.size(); ++r)
        for (std::size_t f = 0; f < e.Names.size(); ++f)
            EXPECT_EQ(deleted[r][f], e.Deleted[r][f])
                << "deleted record " << r + 1 << " " << e.Names[f];
}

INSTANTIATE_TEST_SUITE_P(Writers, DbfFixture, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST(DbfFixtures, CoverTheKindsOfTableSysopsHave) {
    std::map<long, int> versions;
    std::size_t deleted = 0, tables = 0;
    for (const std::string& name : FixtureNames()) {
        Expected e = ReadExpected(FixturePath(name) + ".expected.txt");
        ++versions[e.Numbers["version"]];
        deleted += e.Deleted.size();
        ++tables;
    }
    EXPECT_GE(tables, 9u);
    EXPECT_GT(versions[0x03], 0); // dBASE III
    EXPECT_GT(versions[0xF5], 0); // FoxPro with memo
    EXPECT_GT(versions[0x30], 0); // Visual FoxPro
    EXPECT_GT(deleted, 0u);
}

} // namespace
