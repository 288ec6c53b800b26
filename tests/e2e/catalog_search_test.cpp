// The keyword and SKU searches over the line: the progress display, every occurrence in
// field order, the matching rules, the ways out, and an abort by a key.
#include "catalog_session.h"

using namespace catalog_e2e;

namespace {
const std::string EndOfSearch = "END Of Search!";

// Where a search stopped: "record/field" for an occurrence, "END" at the end of the search.
struct Stop {
    std::string Where;
    std::string Bytes;
};

// Types the keys and waits for the next occurrence or the end of the search.
Stop NextStop(CatalogVisit& v, const std::string& keys, const std::string& prompt) {
    std::size_t m = v.Mark();
    v.Type(keys);
    for (int i = 0; i < 500; ++i) {
        std::string out = v.Since(m);
        if (out.find(EndOfSearch) != std::string::npos &&
            out.find(EnterPrompt) != std::string::npos)
            return {"END", out};
        if (out.find(prompt) != std::string::npos) {
            std::size_t at = out.rfind("Record #");
            std::string record = out.substr(at + 8 + Sgr(White).size(),
                                            out.find(Sgr(White), at + 8 + Sgr(White).size()) - at -
                                                8 - Sgr(White).size());
            std::size_t arrow = out.find(Sgr(White) + " --> ");
            std::string field = arrow == std::string::npos ? "" : out.substr(arrow - 11, 11);
            field = field.substr(0, field.find('\0'));
            return {record + (field.empty() ? "" : "/" + field), out};
        }
        if (out.find(MenuPrompt) != std::string::npos) return {"MENU", out};
        v.door->Pump(10);
    }
    return {"TIMEOUT", v.Since(m)};
}

// Runs a search from the database menu and collects its stops until it ends or leaves.
std::vector<std::string> Stops(CatalogVisit& v, const std::string& menuKey,
                               const std::string& typed, const std::string& prompt,
                               const std::string& next = "+") {
    std::vector<std::string> stops;
    v.ExpectExchange(menuKey, menuKey == "b" ? KeywordPrompt : SkuPrompt);
    Stop s = NextStop(v, typed + "\r", prompt);
    while (s.Where != "END" && s.Where != "MENU" && s.Where != "TIMEOUT" && stops.size() < 20) {
        stops.push_back(s.Where);
        s = NextStop(v, next, prompt);
    }
    stops.push_back(s.Where);
    if (s.Where == "END") v.ExpectExchange("x", MenuPrompt);
    return stops;
}

// The progress of one record in monochrome, as it is rewritten on rows 1 to 5.
std::string Progress(const std::string& mark, int record, int count, const std::string& text) {
    return "\x1b[1;1H" + Sgr(White) + mark + "  \x1b[2;1H\r\n" + Sgr(White) + "Searching Record #" +
           std::to_string(record) + " of " + std::to_string(count) + " For " + text + "! \r\n" +
           Sgr(White) + "\r\nPress any key to ABORT!";
}
} // namespace

TEST(KeywordSearch, ProgressForEveryRecordThenTheEnd) {
    CatalogVisit v({"shop"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::string out = v.ExpectExchange("b", KeywordPrompt);
    EXPECT_EQ(out, "B\r\n" + ClearSequence + Sgr(White) + KeywordPrompt + Sgr(White))
        << Escaped(out);
    out = v.ExpectExchange("no such thing\r", EnterPrompt);
    std::string expected = "no such thing\r\n" + BlackBackground + ClearSequence;
    const char* marks[] = {"|", "/", "-", "\\"};
    for (int r = 1; r <= 12; ++r)
        expected += Progress(marks[(r - 1) % 4], r, 12, "NO SUCH THING");
    expected += "\r\n" + EndOfSearch + "\r\n" + EnterPromptBytes;
    EXPECT_EQ(out, expected) << v.Describe();
    // Rows 1 to 5 of the caller's screen.
    EXPECT_EQ(v.Row(0), "\\");
    EXPECT_EQ(v.Row(1), "");
    EXPECT_EQ(v.Row(2), "Searching Record #12 of 12 For NO SUCH THING!");
    EXPECT_EQ(v.Row(4), "Press any key to ABORT!");
    EXPECT_EQ(v.Row(5), EndOfSearch);
    v.ExpectExchange("x", MenuPrompt);
}

TEST(KeywordSearch, TheLongestTextIsShownWhole) {
    CatalogVisit v({"single"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.ExpectExchange("b", KeywordPrompt);
    // Characters past 255 are echoed but not kept.
    std::string out = v.ExpectExchange(std::string(250, 'z') + "abcdefgh\r", EnterPrompt);
    EXPECT_NE(out.find(Progress("|", 1, 1, std::string(250, 'Z') + "ABCDE") + "\r\n" + EndOfSearch),
              std::string::npos)
        << Escaped(out);
}

TEST(KeywordSearch, SpinnerColours) {
    CatalogVisit v({"shop"}, true);
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.ExpectExchange("b", KeywordPrompt);
    std::string out = v.ExpectExchange("qqq\r", EndOfSearch);
    const std::string marks[] = {Sgr(BoldWhite) + "|", Sgr(BoldYellow) + "/", Sgr(BoldCyan) + "-",
                                 Sgr(BoldBlue) + "\\", Sgr(BoldWhite) + "|"};
    std::size_t at = 0;
    for (int r = 1; r <= 5; ++r) {
        at = out.find("\x1b[1;1H", at);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(out.substr(at + 6, marks[r - 1].size() + 2), marks[r - 1] + "  ") << r;
        ++at;
    }
    EXPECT_NE(out.find(Sgr(BoldGreen) + "Searching Record #1 of 12 For QQQ! \r\n" + Sgr(BoldWhite) +
                       "\r\nPress any key to ABORT!"),
              std::string::npos)
        << Escaped(out);
}

struct KeywordCase {
    const char* Typed;
    std::vector<std::string> Stops;
};

TEST(KeywordSearch, EveryOccurrenceInFieldOrder) {
    const KeywordCase cases[] = {
        // Mixed case finds "Red WINE, 1 bottle"; a record with the word in four fields stops
        // four times, in field order.
        {"wInE",
         {"1/DESCRIPT", "2/DESCRIPT", "3/NOTE", "4/CATAGORY", "4/DESCRIPT", "4/NOTE", "4/EXTRA",
          "END"}},
        // A trailing blank matches the padding after a word, not a word that fills its field.
        {"WINE ", {"2/DESCRIPT", "4/DESCRIPT", "END"}},
        {"wine,", {"1/DESCRIPT", "END"}},
        // The last record's occurrence, then "+": straight back to the menu.
        {"pfel", {"5/DESCRIPT", "6/DESCRIPT", "MENU"}},
        {"DRINKSX", {"END"}},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        CatalogVisit v({"wines"});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        EXPECT_EQ(Stops(v, "b", c.Typed, OccurrencePrompt), c.Stops) << v.Describe();
    }
}

// The record is looked at whole before its fields are: a text across two fields, the deletion
// mark and letters outside a to z next to a word change nothing.
TEST(KeywordSearch, OneFieldHoldsTheTextNotTheRecord) {
    const KeywordCase cases[] = {
        {"wineglass", {"END"}}, // ABWINE then GLASS
        {"E  GLA", {"END"}},    // WINE and its padding, then GLASS
        {"*", {"END"}},         // the deleted record's flag byte
        {"gone", {"3/FIRST", "END"}},
        {"wine", {"1/FIRST", "2/FIRST", "4/FIRST", "MENU"}}, // the last record: "+" leaves
        {"pfel", {"4/SECOND", "MENU"}},
        {"wane", {"END"}}, // W, A-umlaut, NE: not an A
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        CatalogVisit v({"straddle"});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        EXPECT_EQ(Stops(v, "b", c.Typed, OccurrencePrompt), c.Stops) << v.Describe();
    }
}

TEST(KeywordSearch, OccurrenceScreenAndQuit) {
    CatalogVisit v({"wines"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.ExpectExchange("b", KeywordPrompt);
    Stop s = NextStop(v, "cider\r", OccurrencePrompt);
    ASSERT_EQ(s.Where, "3/DESCRIPT");
    std::string screen = s.Bytes.substr(s.Bytes.rfind(ClearSequence));
    auto field = [](const char* name, const std::string& sep, const std::string& text) {
        return Sgr(White) + std::string(name, 11) + sep + Sgr(White) + text + "\r\n";
    };
    EXPECT_EQ(screen,
              ClearSequence + Sgr(White) + "Record #" + Sgr(White) + "3" + Sgr(White) + " of " +
                  Sgr(White) + "6\r\n\r\n" + field("CATAGORY\0\0\0", " --- ", "DRINKS  ") +
                  field("DESCRIPT\0\0\0", Sgr(White) + " --> ", "Cider" + std::string(15, ' ')) +
                  field("NOTE\0\0\0\0\0\0\0", " --- ", "WINE") +
                  field("EXTRA\0\0\0\0\0\0", " --- ", "      ") + "\r\n" + Sgr(White) +
                  OccurrencePrompt)
        << Escaped(screen);
    // Q leaves at once, without the end message.
    std::string out = v.ExpectExchange("q", MenuPrompt);
    EXPECT_EQ(out.rfind(Sgr(White) + "Q\r\n" + ClearSequence, 0), 0u) << Escaped(out);
    EXPECT_EQ(out.find(EndOfSearch), std::string::npos);
}

TEST(KeywordSearch, EmptyEntryIsAborted) {
    for (const char* menuKey : {"b", "d"}) {
        CatalogVisit v({"shop"});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        v.ExpectExchange(menuKey, "): ");
        std::string out = v.ExpectExchange("\r", EnterPrompt);
        EXPECT_EQ(out, "\r\n\r\n" + Sgr(White) + "\xFE" + Sgr(White) + "ABORTED" + Sgr(White) +
                           "\xFE\r\n" + EnterPromptBytes)
            << Escaped(out);
        v.ExpectExchange("x", MenuPrompt);
    }
}

TEST(KeywordSearch, AKeyAbortsTheScan) {
    for (const char* menuKey : {"b", "d"}) {
        SCOPED_TRACE(menuKey);
        CatalogVisit v({"long"});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        v.ExpectExchange(menuKey, "): ");
        std::size_t m = v.Mark();
        v.Type("nowhere\r");
        v.TypeWhileTheOutputIsFull(" ");
        ASSERT_TRUE(v.Wait("Search ABORTED By User!", m, 10000)) << v.Describe();
        ASSERT_TRUE(v.Wait(EnterPrompt, m)) << v.Describe();
        std::string out = v.Since(m);
        // The scan stopped before the end; the abort follows the last progress directly.
        EXPECT_EQ(out.find("Record #4000 of 4000"), std::string::npos);
        EXPECT_EQ(out.find(EndOfSearch), std::string::npos);
        std::size_t abort =
            out.find(Sgr(White) + "\r\nSearch ABORTED By User!\r\n" + EnterPromptBytes);
        ASSERT_NE(abort, std::string::npos) << Escaped(out.substr(out.size() - 300));
        EXPECT_EQ(out.substr(abort - 23, 23), "Press any key to ABORT!");
        // The waiting key was taken by the ENTER prompt; the next one continues.
        out = v.ExpectExchange("x", MenuPrompt);
        EXPECT_NE(out.find("Data Base Search And Ordering Menu"), std::string::npos);
    }
}

TEST(SkuSearch, PartialSkusAnywhereInTheField) {
    struct SkuCase {
        const char* Table;
        const char* Typed;
        std::vector<std::string> Stops;
    };
    const SkuCase cases[] = {
        {"skus", "123", {"1", "2", "4", "END"}},
        {"skus", "ab12", {"5", "MENU"}}, // the last record, then "+"
        {"skus", "12", {"1", "2", "4", "5", "MENU"}},
        {"skus", "Exactly", {"END"}}, // only the SKU field is searched
        // Of two fields named SKU_NUMBER, the later one is searched.
        {"sametwo", "AAA111", {"2", "MENU"}},
        {"sametwo", "bbb222", {"1", "END"}},
    };
    for (const SkuCase& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + c.Typed);
        CatalogVisit v({c.Table});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        EXPECT_EQ(Stops(v, "d", c.Typed, NextPrompt), c.Stops) << v.Describe();
    }
}

TEST(SkuSearch, FoundScreenAndAMissingSkuField) {
    CatalogVisit v({"skus"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::string out = v.ExpectExchange("d", SkuPrompt);
    EXPECT_EQ(out, "D\r\n" + ClearSequence + Sgr(White) + SkuPrompt + Sgr(White)) << Escaped(out);
    Stop s = NextStop(v, "x-1\r", NextPrompt);
    ASSERT_EQ(s.Where, "4");
    std::string screen = s.Bytes.substr(s.Bytes.rfind(ClearSequence));
    auto field = [](const char* name, const std::string& text) {
        return Sgr(White) + std::string(name, 11) + " --- " + Sgr(White) + text + "\r\n";
    };
    EXPECT_EQ(screen, ClearSequence + Sgr(White) + "Record #" + Sgr(White) + "4" + Sgr(White) +
                          " of " + Sgr(White) + "5\r\n\r\n" + field("CATAGORY\0\0\0", "PARTS   ") +
                          field("SKU_NUMBER\0", "X-123   ") +
                          field("DESCRIPT\0\0\0", "At the end      ") + "\r\n" + Sgr(White) +
                          NextPrompt)
        << Escaped(screen);
    out = v.ExpectExchange("q", MenuPrompt);
    EXPECT_EQ(out.find(EndOfSearch), std::string::npos);

    // The table loses its SKU field while D is on offer.
    std::filesystem::copy_file(FixturePath("plain"), v.dir.File("SKUS.DBF"),
                               std::filesystem::copy_options::overwrite_existing);
    v.ExpectExchange("d", SkuPrompt);
    out = v.ExpectExchange("123\r", EnterPrompt);
    EXPECT_EQ(out, "123\r\n" + BlackBackground +
                       "Can Not Find SKU_NUMBER Entry In Current Data Base. Please Notify "
                       "Sysop!\r\n" +
                       EnterPromptBytes)
        << Escaped(out);
    out = v.ExpectExchange("x", MenuPrompt);
    v.Settle();
    EXPECT_NE(v.Screen().find("[A,B,Q]"), std::string::npos) << v.Describe();
}
