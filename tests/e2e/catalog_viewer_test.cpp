// The record viewer over the line: the screen of a record, wrap-around, jumping by number,
// long records with MORE, and a table without records.
#include "catalog_session.h"

using namespace catalog_e2e;

namespace {
// The heading row of the record shown last.
std::string Heading(const CatalogVisit& v) {
    return v.Row(1);
}
} // namespace

TEST(CatalogViewer, ExactScreenOfARecordInColour) {
    CatalogVisit v({"shop"}, true);
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::string out = v.ExpectExchange("a", ViewerPrompt);
    auto field = [](const std::string& name, const std::string& text) {
        return Sgr(Magenta) + name + Sgr(BoldWhite) + " --- " + Sgr(Magenta) + text + "\r\n";
    };
    EXPECT_EQ(out, "A\r\n" + ClearSequence + "\r\n" + Sgr(BoldGreen) + "Record #" +
                       Sgr(BoldYellow) + "1" + Sgr(BoldGreen) + " of " + Sgr(BoldYellow) +
                       "12\r\n\r\n" + field(std::string("CATAGORY\0\0\0", 11), "Books     ") +
                       field(std::string("SKU_NUMBER\0", 11), "BK-100    ") +
                       field(std::string("DESCRIPT\0\0\0", 11),
                             "Night owl almanac" + std::string(13, ' ')) +
                       field(std::string("PRICE\0\0\0\0\0\0", 11), "   12.50") + "\r\n" +
                       Sgr(BoldBlue) + ViewerPrompt)
        << v.Describe();
    EXPECT_EQ(v.Row(1), "Record #1 of 12");
    EXPECT_EQ(v.Row(5), "DESCRIPT --- Night owl almanac");
    // The key is echoed in bold white, then an empty line, then the next record.
    out = v.ExpectExchange("+", ViewerPrompt);
    EXPECT_EQ(out.rfind(Sgr(BoldWhite) + "+\r\n\r\n" + ClearSequence, 0), 0u) << Escaped(out);
    EXPECT_EQ(Heading(v), "Record #2 of 12");
    // Q closes the viewer: back to the database menu.
    out = v.ExpectExchange("q", MenuPrompt);
    EXPECT_EQ(out.rfind(Sgr(BoldWhite) + "Q\r\n" + ClearSequence, 0), 0u) << Escaped(out);
}

TEST(CatalogViewer, WrapsAroundAtBothEnds) {
    struct WrapCase {
        const char* Table;
        const char* Keys;
        std::vector<std::string> Headings; // after each key
    };
    const WrapCase cases[] = {
        {"thirty", "-+++--", {"30 of 30", "1 of 30", "2 of 30", "3 of 30", "2 of 30", "1 of 30"}},
        {"single", "+-+", {"1 of 1", "1 of 1", "1 of 1"}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.Table);
        CatalogVisit v({c.Table});
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        v.ExpectExchange("a", ViewerPrompt);
        EXPECT_EQ(Heading(v), std::string("Record #1 of ") + (c.Table[0] == 't' ? "30" : "1"));
        for (std::size_t i = 0; i < c.Headings.size(); ++i) {
            v.ExpectExchange(std::string(1, c.Keys[i]), ViewerPrompt);
            EXPECT_EQ(Heading(v), "Record #" + c.Headings[i]) << "key " << i;
        }
        // Other keys are ignored without echo.
        std::size_t m = v.Mark();
        v.Type("x5\r");
        v.Settle(150);
        EXPECT_EQ(v.Since(m), "");
    }
}

TEST(CatalogViewer, JumpsToTheNumberTyped) {
    CatalogVisit v({"thirty"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.ExpectExchange("a", ViewerPrompt);
    v.ExpectExchange("+", ViewerPrompt); // on record 2
    struct JumpCase {
        const char* Typed;
        int Shown; // 0: refused, the record stays
    };
    const JumpCase cases[] = {
        {" 12", 12}, {"12 ", 0}, {"1x", 0}, {"$C", 12}, {"$1e", 30}, {"7", 7},
        {"0", 0},    {"31", 0},  {"", 0},   {"-5", 0},  {"+30", 30}, {"99999999999", 0},
    };
    int current = 2;
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.Typed + "\"");
        std::string out = v.ExpectExchange("r", ": ");
        EXPECT_EQ(out, Sgr(White) + "R\r\n" + ClearSequence + Sgr(White) +
                           "ENTER Record Number To View " + Sgr(White) + "(" + Sgr(White) +
                           "RANGE 1 To 30" + Sgr(White) + ")" + Sgr(White) + ": ")
            << Escaped(out);
        if (c.Shown == 0) {
            out = v.ExpectExchange(std::string(c.Typed) + "\r", EnterPrompt);
            EXPECT_EQ(out, std::string(c.Typed) + "\r\nNo Such Record! Please Try Again!\r\n" +
                               EnterPromptBytes)
                << Escaped(out);
            v.ExpectExchange("x", ViewerPrompt);
        } else {
            v.ExpectExchange(std::string(c.Typed) + "\r", ViewerPrompt);
            current = c.Shown;
        }
        EXPECT_EQ(Heading(v), "Record #" + std::to_string(current) + " of 30");
        EXPECT_EQ(v.Row(3), "CATAGORY --- NUM");
        EXPECT_EQ(v.Row(4), "DESCRIPT --- Record " + std::to_string(current));
    }
}

TEST(CatalogViewer, LongRecordPausesAndAnswersStopOrNonstop) {
    CatalogVisit v({"wide"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    // 24 lines: the first pause after 22 fields.
    std::string out = v.ExpectExchange("a", " to continue?");
    EXPECT_EQ(Count(out, " --- "), 22);
    EXPECT_NE(out.find("v022\r\n" + Sgr(White) + "MORE: "), std::string::npos) << Escaped(out);
    // ENTER: 21 more, then the next pause.
    out = v.ExpectExchange("\r", " to continue?");
    EXPECT_EQ(Count(out, " --- "), 21);
    EXPECT_EQ(out.rfind(Sgr(White) + "\x1b[79D" + "\x1b[K", 0), 0u) << Escaped(out);
    // S: the listing ends, the key prompt follows.
    out = v.ExpectExchange("s", ViewerPrompt);
    EXPECT_EQ(Count(out, " --- "), 0);
    EXPECT_EQ(out, Sgr(White) + "\x1b[79D\x1b[K\r\n" + Sgr(White) + ViewerPrompt) << Escaped(out);
    // The next record: N lists the rest without another pause.
    out = v.ExpectExchange("+", " to continue?");
    out = v.ExpectExchange("n", ViewerPrompt);
    EXPECT_EQ(Count(out, " --- "), 28);
    EXPECT_EQ(Count(out, "MORE: "), 0);
    EXPECT_NE(out.find(std::string("F50\0\0\0\0\0\0\0\0", 11) + Sgr(White) + " --- " + Sgr(White) +
                       "w050\r\n\r\n"),
              std::string::npos)
        << Escaped(out);
}

TEST(CatalogViewer, EmptyTableSaysSoAndGoesBack) {
    CatalogVisit v({"empty"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    std::string out = v.ExpectExchange("a", EnterPrompt);
    EXPECT_EQ(out,
              "A\r\n\r\n" + Sgr(White) + "This Data Base Has No Records!\r\n" + EnterPromptBytes)
        << Escaped(out);
    EXPECT_EQ(out.find("Record #"), std::string::npos);
    out = v.ExpectExchange("x", MenuPrompt);
    EXPECT_NE(out.find("Data Base Search And Ordering Menu"), std::string::npos);
    // The table is closed again: the sysop can replace it.
    EXPECT_TRUE(v.door->Running());
}

// The record number, the keyword and the category name typed with a terminal's cursor, editing and
// function keys among them, on every profile: the keys leave nothing in the line, Backspace
// erases (blanking the character on a utf8 line), and the line does what the plain text does.
TEST(CatalogViewer, TypedLinesTakeTheKeysOfATerminalWholeOnEveryProfile) {
    const std::string keys = "\x1b[A\x1b[D\x1b[3~\x1bOP\x1b[15~\x1b[H";
    const struct {
        const char* Wiring;
        const char* Backspace;
        const char* Erased; // what the caller's screen gets for it
    } cases[] = {
        {"fd:3", "\b", "\b"},           {"fd:3,cp437", "\x7f", "\b"}, {"fd:3,telnet", "\b", "\b"},
        {"fd:3,utf8", "\x7f", "\b \b"}, {"fd:3,utf8", "\b", "\b \b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Wiring) + " " + Escaped(c.Backspace));
        CatalogVisit v({"thirty"}, false, OverComLine, c.Wiring);
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        v.ExpectExchange("a", ViewerPrompt);
        v.ExpectExchange("r", ": ");
        std::string out =
            v.ExpectExchange("1" + keys + "2x" + c.Backspace + keys + "\r", ViewerPrompt);
        std::string echo = std::string("12x") + c.Erased + "\r\n";
        EXPECT_EQ(out.substr(0, echo.size()), echo) << Escaped(out);
        EXPECT_EQ(Heading(v), "Record #12 of 30");
        v.ExpectExchange("q", MenuPrompt);
        v.ExpectExchange("b", KeywordPrompt);
        out = v.ExpectExchange(keys + "recz" + c.Backspace + "ord 2" + keys + "7\r",
                               OccurrencePrompt);
        echo = std::string("recz") + c.Erased + "ord 27\r\n";
        EXPECT_EQ(out.substr(0, echo.size()), echo) << Escaped(out);
        EXPECT_NE(out.find("Record 27"), std::string::npos) << Escaped(out);
        v.ExpectExchange("q", MenuPrompt);
        v.ExpectExchange("c", CategoryPrompt);
        out = v.ExpectExchange(std::string("nx") + c.Backspace + keys + "um\r", NextPrompt);
        echo = std::string("nx") + c.Erased + "um\r\n";
        EXPECT_EQ(out.substr(0, echo.size()), echo) << Escaped(out);
        EXPECT_NE(out.find("Record 1 "), std::string::npos) << Escaped(out);
    }
}
