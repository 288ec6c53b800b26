// The pure pieces of browsing: the record number typed after R, the case rule of the searches,
// and the category list matched in memory against the list file read through for every record.
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "category_reference.h"
#include "door_harness.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

TEST(RecordNumber, ConversionOfTheTypedLine) {
    struct NumberCase {
        const char* Typed;
        std::int32_t Value;
    };
    const NumberCase cases[] = {
        {"12", 12},
        {" 12", 12},
        {"   7", 7},
        {"12 ", 0},
        {"1x", 0},
        {"x1", 0},
        {"1 2", 0},
        {"\t12", 0},
        {"", 0},
        {" ", 0},
        {"$C", 12},
        {"$c", 12},
        {" $fF", 255},
        {"$", 0},
        {"$G", 0},
        {"$C ", 0},
        {"+12", 12},
        {" +12", 12},
        {"+ 12", 0},
        {"-3", -3},
        {"-$A", -10},
        {"+", 0},
        {"-", 0},
        {"0", 0},
        {"00012", 12},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$000000010", 16},
        {"$100000000", 0},
        {"1.5", 0},
        {"1e3", 0},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(RecordNumberFromText(c.Typed), c.Value) << "typed \"" << Escaped(c.Typed) << "\"";
}

TEST(SearchMatch, OnlyTheLettersAToZIgnoreCase) {
    struct MatchCase {
        const char* Field;
        const char* Needle; // already upper-cased, as the searches hold it
        bool Found;
    };
    const MatchCase cases[] = {
        {"Red WINE, 1 bottle", "WINE", true},
        {"red wine", "RED WINE", true},
        {"WINE      ", "WINE ", true},
        {"WINE", "WINE ", false},
        {"W I N E", "WINE", false},
        {"\x84pfel", "\x8EPFEL", false}, // a-umlaut is not folded to A-umlaut
        {"\x84pfel", "\x84PFEL", true},
        {"caf\x82", "CAF\x82", true},
        {"", "A", false},
        {"abc", "", true},
        {"{|}~`", "{|}~`", true}, // the bytes just past z and before a stay as they are
        {"[\\]^_@", "[\\]^_@", true},
        {"{", "[", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(HoldsUpperText(c.Field, c.Needle), c.Found)
            << Escaped(c.Field) << " / " << Escaped(c.Needle);
    // NULs inside the field take part like any byte.
    EXPECT_TRUE(HoldsUpperText(std::string("ab\0cd", 5), std::string("B\0C", 3)));
    EXPECT_FALSE(HoldsUpperText(std::string("ab\0cd", 5), "BC"));
}

class CategoryListTest : public testing::Test {
  protected:
    void SetUp() override {
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        CatalogInit();
    }
    void TearDown() override {
        CategoryListEnd();
        std::filesystem::current_path(oldDir_);
    }

    // The file as the in-memory list leaves it at the end of the build.
    std::string InMemory(const std::vector<std::string>& categories) {
        CategoryListStart();
        for (const std::string& c : categories)
            if (!CategoryListed(c)) CategoryListAdd(c);
        CategoryListEnd();
        return dir.Read(CategoryFileName);
    }
    // The file as reading it through for every record leaves it.
    std::string Reread(const std::vector<std::string>& categories) {
        RereadStart();
        for (const std::string& c : categories)
            RereadStep(c);
        return dir.Read(CategoryFileName);
    }

    ScratchDir dir;

  private:
    std::filesystem::path oldDir_;
};

TEST_F(CategoryListTest, FileLayoutAndFirstSeenOrder) {
    const std::string title = std::string(15, ' ') + std::string(10, '\xFE') +
                              " CATAGORIES AVAILABLE " + std::string(9, '\xFE');
    ASSERT_EQ(title.size(), 56u);
    EXPECT_EQ(CategoryTitle, title);
    struct ListCase {
        std::vector<std::string> Categories;
        std::string Lines; // after the two heading lines
    };
    const ListCase cases[] = {
        {{"BOOKS", "TOYS ", "BOOKS", "GAMES"}, "BOOKS\r\nTOYS \r\nGAMES\r\n"},
        {{}, ""},
        // Blanks up to 15 wide lie in the title's leading blanks; wider ones do not.
        {{"          ", "               ", "                "}, "                \r\n"},
        {{"AVAILABLE ", "CATAGORIES", "\xFE\xFE ", " AVAILABLE \xFE"}, ""},
        {{"AVAILABLE  "}, "AVAILABLE  \r\n"},
        // A category inside a longer one already listed counts as listed, not the reverse.
        {{"COOKBOOKS", "BOOKS"}, "COOKBOOKS\r\n"},
        {{"BOOKS", "COOKBOOKS"}, "BOOKS\r\nCOOKBOOKS\r\n"},
        {{""}, ""},
    };
    for (const ListCase& c : cases) {
        std::string file = InMemory(c.Categories);
        EXPECT_EQ(file, title + "\r\n \r\n" + c.Lines) << Escaped(file);
        EXPECT_EQ(file, Reread(c.Categories)) << Escaped(file);
    }
}

// Random tables, with the bytes that a text reader treats specially (CR, LF, Ctrl-Z) and the
// bytes of the title among them: the two ways give the same file.
TEST_F(CategoryListTest, SameFileAsReadingThroughForEveryRecord) {
    std::mt19937 random(20260301);
    const std::string alphabet = std::string("AB \xFE\r\n\x1A") + '\0' + "CATGORIESVL";
    for (int round = 0; round < 300; ++round) {
        int width = 1 + static_cast<int>(random() % 14);
        int records = static_cast<int>(random() % 40);
        bool special = round % 3 == 0; // a third of the tables hold CR, LF or Ctrl-Z
        std::vector<std::string> categories;
        for (int r = 0; r < records; ++r) {
            std::string c;
            for (int i = 0; i < width; ++i) {
                std::size_t limit = special ? alphabet.size() : 4;
                char ch = alphabet[random() % limit];
                if (!special && ch == '\xFE' && random() % 2) ch = 'A' + random() % 6;
                c += ch;
            }
            // Repeats, as categories do.
            if (!categories.empty() && random() % 3 == 0)
                c = categories[random() % categories.size()];
            categories.push_back(c);
        }
        std::string memory = InMemory(categories);
        std::string reread = Reread(categories);
        ASSERT_EQ(memory, reread) << "round " << round << "\n"
                                  << Escaped(memory) << "\n"
                                  << Escaped(reread);
    }
}
