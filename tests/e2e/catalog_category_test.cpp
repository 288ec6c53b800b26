// The category search over the line: Catagory.Dat, the dots while it is built, the list with
// its pauses, the question, and the records of the category typed.
#include "catalog_session.h"

using namespace catalog_e2e;

namespace {
const std::string Title = std::string(15, ' ') + std::string(10, '\xFE') +
                          " CATAGORIES AVAILABLE " + std::string(9, '\xFE');

// The caller's bytes from "Sorting" to the question, in monochrome.
std::string BuildAndList(int records, const std::vector<std::string>& lines) {
    std::string s = ClearSequence + Sgr(White) + "Sorting Catagories! Please Hold";
    for (int i = 0; i < records; ++i)
        s += Sgr(White) + "..\b";
    s += "\r\nSorted!\r\n" + ClearSequence + Sgr(White) + Title + "\r\n";
    s += Sgr(White) + " \r\n";
    for (const std::string& line : lines)
        s += Sgr(White) + line + "\r\n";
    return s + Sgr(BoldWhite) + "\r\n" + CategoryPrompt + Sgr(White);
}

// Types the keys and waits for the next record shown (its second field's text) or the end.
std::string NextShown(CatalogVisit& v, const std::string& keys) {
    std::size_t m = v.Mark();
    v.Type(keys);
    for (int i = 0; i < 500; ++i) {
        std::string out = v.Since(m);
        if (out.find(NextPrompt) != std::string::npos) {
            std::size_t at =
                out.find(Sgr(White) + " --- " + Sgr(White), out.find(ClearSequence) + 40);
            at += 2 * Sgr(White).size() + 5;
            return out.substr(at, out.find(' ', at) - at);
        }
        if (out.find("END Of Search!") != std::string::npos &&
            out.find(EnterPrompt) != std::string::npos)
            return "END";
        if (out.find(MenuPrompt) != std::string::npos) return "MENU";
        v.door->Pump(10);
    }
    return "TIMEOUT";
}
} // namespace

TEST(CategorySearch, ListFileScreenAndTheRecordsOfOneCategory) {
    CatalogVisit v({"fivewide"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::string out = v.ExpectExchange("c", CategoryPrompt);
    EXPECT_EQ(out, "C\r\n" + BuildAndList(4, {"BOOKS", "TOYS ", "GAMES"})) << v.Describe();
    EXPECT_EQ(v.dir.Read("Catagory.Dat"), Title + "\r\n \r\nBOOKS\r\nTOYS \r\nGAMES\r\n");

    out = v.ExpectExchange("toys\r", NextPrompt);
    auto field = [](const char* name, const std::string& text) {
        return Sgr(White) + std::string(name, 11) + Sgr(White) + " --- " + Sgr(White) + text +
               "\r\n";
    };
    EXPECT_EQ(out, "toys\r\n" + ClearSequence + "\r\n" + field("CATAGORY\0\0\0", "TOYS ") +
                       field("DESCRIPT\0\0\0", "a TOYS    ") + "\r\n" + Sgr(White) + NextPrompt)
        << Escaped(out);
    out = v.ExpectExchange("+", EnterPrompt);
    EXPECT_EQ(out, Sgr(White) + "+\r\n\r\nEND Of Search!\r\n" + EnterPromptBytes) << Escaped(out);
    v.ExpectExchange("x", MenuPrompt);
}

TEST(CategorySearch, BlanksAndTitleWordsAreNotListedAndPartsOfNamesFind) {
    struct FindCase {
        const char* Typed;
        std::vector<std::string> Shown; // SKUs of the records shown, then how it ended
        const char* Next;
    };
    const FindCase cases[] = {
        // "book" finds BOOKS and COOKBOOKS, in table order, whatever their case.
        {"book", {"BK-100", "BK-101", "CB-400", "END"}, "+"},
        {"TOYS", {"TY-200", "TY-201", "END"}, "+"},
        {"books", {"BK-100", "MENU"}, "q"}, // Q leaves without the end message
        {"modems", {"MD-600", "END"}, "+"}, // "+" on the last record still ends the search
        {"nothing", {"END"}, "+"},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        CatalogVisit v({"shop"});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        std::string out = v.ExpectExchange("c", CategoryPrompt);
        // Books and BOOKS are one; the blank category and AVAILABLE lie inside the title line.
        EXPECT_EQ(out, "C\r\n" + BuildAndList(12, {"BOOKS     ", "TOYS      ", "GAMES     ",
                                                   "COOKBOOKS ", "SOFTWARE  ", "MODEMS    "}))
            << v.Describe();
        std::vector<std::string> shown = {NextShown(v, std::string(c.Typed) + "\r")};
        while (shown.back() != "END" && shown.back() != "MENU" && shown.size() < 10)
            shown.push_back(NextShown(v, c.Next));
        EXPECT_EQ(shown, c.Shown) << v.Describe();
    }
}

TEST(CategorySearch, LongListPausesWithMore) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i)
        lines.push_back("CAT" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "   ");
    struct MoreCase {
        const char* Answer;
        int Listed; // categories shown
        bool Enter; // the ENTER prompt before the question
    };
    for (MoreCase c :
         {MoreCase{"\r", 40, false}, MoreCase{"n", 40, false}, MoreCase{"s", 21, true}}) {
        SCOPED_TRACE(Escaped(c.Answer));
        CatalogVisit v({"manycats"});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        // The pause follows the 22nd line after the title: the blank line and CAT01 to CAT21.
        std::string out = v.ExpectExchange("c", " to continue?");
        EXPECT_NE(out.find(Sgr(White) + "CAT21   \r\n" + Sgr(White) + "MORE: "), std::string::npos)
            << Escaped(out);
        EXPECT_EQ(Count(out, Sgr(White) + "CAT"), 21);
        if (c.Enter) {
            out = v.ExpectExchange(c.Answer, EnterPrompt);
            out += v.ExpectExchange("x", CategoryPrompt);
        } else {
            out = v.ExpectExchange(c.Answer, CategoryPrompt);
        }
        EXPECT_EQ(Count(out, Sgr(White) + "CAT"), c.Listed - 21) << Escaped(out);
        EXPECT_EQ(Count(out, "MORE: "), 0);
        EXPECT_EQ(Count(out, EnterPromptBytes), c.Enter ? 1 : 0);
        if (!c.Enter) {
            EXPECT_NE(out.find(Sgr(White) + "CAT40   \r\n" + Sgr(BoldWhite) + "\r\n"),
                      std::string::npos);
        }
        // An empty name aborts.
        out = v.ExpectExchange("\r", EnterPrompt);
        EXPECT_EQ(out, "\r\n\r\n" + Sgr(White) + "\xFE" + Sgr(White) + "ABORTED" + Sgr(White) +
                           "\xFE\r\n" + EnterPromptBytes)
            << Escaped(out);
        v.ExpectExchange("x", MenuPrompt);
    }
}

TEST(CategorySearch, EmptyTable) {
    CatalogVisit v({"empty"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::string out = v.ExpectExchange("c", CategoryPrompt);
    EXPECT_EQ(out, "C\r\n" + BuildAndList(0, {})) << Escaped(out);
    EXPECT_EQ(v.dir.Read("Catagory.Dat"), Title + "\r\n \r\n");
    out = v.ExpectExchange("cables\r", EnterPrompt);
    EXPECT_EQ(out, "cables\r\n\r\nEND Of Search!\r\n" + EnterPromptBytes) << Escaped(out);
    v.ExpectExchange("x", MenuPrompt);
}

// A caller who hangs up while the list is built, every record a new category: the door ends,
// and the list file holds, whole and in order, the categories of every record it got
// through, which the sysop's screen counts in dots.
TEST(CategorySearch, AHangUpDuringTheBuildLeavesTheCategoriesOfTheRecordsRead) {
    CatalogVisit v({"allcats"}, false, OverComLine, "", 4096);
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::size_t m = v.door->LocalOutput().size();
    v.Type("c");
    // The line fills and the door waits in the middle of the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    v.door->CloseRemote();
    EXPECT_EQ(v.door->WaitExit(10000), 0) << v.Describe();
    v.door->Pump(50);
    const std::string shown = v.door->LocalOutput().substr(m);
    int reached = 0; // the records whose dots were shown
    for (std::size_t at = shown.find(".."); at != std::string::npos; at = shown.find("..", at + 2))
        ++reached;
    ASSERT_LT(reached, 20000) << "the list was built before the line filled";

    const std::string list = v.dir.Read("Catagory.Dat");
    std::string expected = Title + "\r\n \r\n";
    int listed = 0;
    while (expected.size() < list.size()) {
        char line[16];
        std::snprintf(line, sizeof line, "C%05d\r\n", ++listed);
        expected += line;
    }
    EXPECT_EQ(Escaped(list), Escaped(expected));
    // The carrier test after a record's dots may end the door before its category is added.
    EXPECT_TRUE(listed == reached || listed == reached - 1)
        << listed << " listed, " << reached << " reached";
}
