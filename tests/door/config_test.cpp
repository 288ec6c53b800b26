// The configuration file: layout, stored lengths, letters, centring and reloading.
#include "door_fixture.h"

#include <vector>

namespace {
struct Entry {
    std::string Description, Path;
};

struct ConfigCase {
    const char* Name;
    std::string File;
    std::string BbsName, MenuDescription; // after centring
    std::vector<Entry> Entries;
};

std::string Spaces(std::size_t n) {
    return std::string(n, ' ');
}

// "Shop" and "Our catalogue" centred in 50 columns.
const std::string Bbs = Spaces(23) + "Shop" + Spaces(23);
const std::string Menu = Spaces(18) + "Our catalogue" + Spaces(19);

std::string ManyEntries(int count, const char* lineEnd) {
    std::string s = std::string("Shop") + lineEnd + "Our catalogue" + lineEnd;
    for (int i = 1; i <= count; ++i)
        s += "Desc " + std::to_string(i) + lineEnd + "C:\\DB\\D" + std::to_string(i) + lineEnd;
    return s;
}

std::vector<ConfigCase> Cases() {
    std::vector<Entry> first25;
    for (int i = 1; i <= 25; ++i)
        first25.push_back({"Desc " + std::to_string(i), "C:\\DB\\D" + std::to_string(i)});
    const std::string name45(45, 'N');
    const std::string name50(50, 'F');
    const std::string desc75 = std::string(70, 'd') + "XXXXX";
    const std::string path90 = std::string(80, 'p') + "QQQQQQQQQQ";
    return {
        {"two lines only", "Shop\r\nOur catalogue\r\n", Bbs, Menu, {{"", ""}}},
        {"two lines without the last line end", "Shop\r\nOur catalogue", Bbs, Menu, {{"", ""}}},
        {"one entry",
         "Shop\r\nOur catalogue\r\nBooks\r\nC:\\DB\\BOOKS\r\n",
         Bbs,
         Menu,
         {{"Books", "C:\\DB\\BOOKS"}}},
        {"empty line after the last path",
         "Shop\r\nOur catalogue\r\nBooks\r\nC:\\DB\\BOOKS\r\n\r\n",
         Bbs,
         Menu,
         {{"Books", "C:\\DB\\BOOKS"}, {"", ""}}},
        {"odd number of entry lines",
         "Shop\r\nOur catalogue\r\nBooks\r\nC:\\DB\\BOOKS\r\nTools\r\n",
         Bbs,
         Menu,
         {{"Books", "C:\\DB\\BOOKS"}, {"Tools", ""}}},
        {"30 entries", ManyEntries(30, "\r\n"), Bbs, Menu, first25},
        {"25 entries", ManyEntries(25, "\r\n"), Bbs, Menu, first25},
        {"LF-only line ends", ManyEntries(30, "\n"), Bbs, Menu, first25},
        {"CR-only line ends", ManyEntries(30, "\r"), Bbs, Menu, first25},
        {"45-character BBS name",
         name45 + "\r\n\r\nA\r\nB\r\n",
         "  " + name45 + "   ",
         Spaces(50),
         {{"A", "B"}}},
        {"50-character BBS name and a longer description line",
         name50 + "\r\n" + std::string(60, 'm') + "\r\nA\r\nB\r\n",
         name50,
         std::string(50, 'm'),
         {{"A", "B"}}},
        {"51-character BBS name",
         name50 + "Z\r\nx\r\nA\r\nB\r\n",
         name50,
         Spaces(24) + "x" + Spaces(25),
         {{"A", "B"}}},
        {"75-character description and 90-character path",
         "Shop\r\nOur catalogue\r\n" + desc75 + "\r\n" + path90 + "\r\nNext\r\nN\r\n",
         Bbs,
         Menu,
         {{std::string(70, 'd'), std::string(80, 'p')}, {"Next", "N"}}},
        {"Ctrl-Z ends the file",
         "Shop\r\nOur catalogue\r\nBooks\r\nBOOKS\r\n\x1aTools\r\nT\r\n",
         Bbs,
         Menu,
         {{"Books", "BOOKS"}}},
        {"empty file", "", Spaces(50), Spaces(50), {{"", ""}}},
    };
}
} // namespace

class ConfigFile : public DoorScreenTest {};

TEST_F(ConfigFile, LoadsTheLayoutAsStored) {
    const char letters[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ";
    for (const ConfigCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        dir.Write("x.cfg", c.File);
        ResetMenuState();
        LoadConfig();
        CentreHeadings();
        EXPECT_EQ(DoorConfig.BbsName, c.BbsName);
        EXPECT_EQ(DoorConfig.MenuDescription, c.MenuDescription);
        ASSERT_EQ(DoorConfig.ChoiceCount, static_cast<int>(c.Entries.size()));
        for (int n = 1; n <= DoorConfig.ChoiceCount; ++n) {
            const CatalogChoice& e = DoorConfig.Entries[n];
            EXPECT_EQ(e.Letter, letters[n - 1]) << "entry " << n;
            EXPECT_EQ(e.Description, c.Entries[static_cast<std::size_t>(n - 1)].Description)
                << "entry " << n;
            EXPECT_EQ(e.Path, c.Entries[static_cast<std::size_t>(n - 1)].Path) << "entry " << n;
        }
    }
    EXPECT_EQ(console, "") << Escaped(console); // loading shows nothing
}

TEST_F(ConfigFile, LettersSkipQ) {
    std::string letters;
    for (int n = 1; n <= 25; ++n)
        letters += ChoiceLetter(n);
    EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPRSTUVWXYZ");
}

TEST_F(ConfigFile, CentringIsDoneOnceAndKeepsFiftyColumns) {
    const std::pair<std::string, std::string> cases[] = {
        {"", Spaces(50)},
        {"A", Spaces(24) + "A" + Spaces(25)},
        {"AB", Spaces(24) + "AB" + Spaces(24)},
        {std::string(49, 'x'), std::string(49, 'x') + " "},
        {"  padded  ", Spaces(20) + "  padded  " + Spaces(20)},
    };
    for (auto& [given, expected] : cases) {
        DoorConfig.BbsName = given;
        DoorConfig.MenuDescription = given;
        CentreHeadings();
        EXPECT_EQ(DoorConfig.BbsName, expected) << "[" << given << "]";
        EXPECT_EQ(DoorConfig.MenuDescription, expected) << "[" << given << "]";
        CentreHeadings(); // already 50: unchanged
        EXPECT_EQ(DoorConfig.BbsName, expected) << "[" << given << "]";
    }
}

TEST_F(ConfigFile, EveryLoadReadsTheFileAnew) {
    dir.Write("x.cfg", ManyEntries(5, "\r\n"));
    ResetMenuState();
    LoadConfig();
    ASSERT_EQ(DoorConfig.ChoiceCount, 5);
    dir.Write("x.cfg", "New Name\r\nNew Menu\r\nOnly\r\nONLY\r\n");
    ResetMenuState();
    EXPECT_EQ(DoorConfig.ChoiceCount, 0);
    LoadConfig();
    EXPECT_EQ(DoorConfig.BbsName, "New Name");
    EXPECT_EQ(DoorConfig.MenuDescription, "New Menu");
    ASSERT_EQ(DoorConfig.ChoiceCount, 1);
    EXPECT_EQ(DoorConfig.Entries[1].Description, "Only");
    EXPECT_EQ(DoorConfig.Entries[1].Path, "ONLY");
}

TEST_F(ConfigFile, IsOpenedReadOnlySoAReadOnlyFileLoads) {
    dir.Write("x.cfg", ManyEntries(2, "\r\n"), 0444);
    DoorSession.ConfigFileName = dir.File("X.CFG"); // names are case-blind
    LoadConfig();
    EXPECT_EQ(DoorConfig.ChoiceCount, 2);
    EXPECT_EQ(DoorConfig.Entries[2].Path, "C:\\DB\\D2");
}

TEST_F(ConfigFile, AFileThatCannotBeOpenedEndsTheProgramWithCode1) {
    DoorSession.ConfigFileName = dir.File("missing.cfg");
    EXPECT_EXIT(
        {
            PcSetExitHook(nullptr);
            LoadConfig();
        },
        testing::ExitedWithCode(1), "");
    dir.MakeDir("adir.cfg");
    DoorSession.ConfigFileName = dir.File("adir.cfg");
    EXPECT_EXIT(
        {
            PcSetExitHook(nullptr);
            LoadConfig();
        },
        testing::ExitedWithCode(1), "");
}
