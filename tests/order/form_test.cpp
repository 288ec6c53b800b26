// The order form read from a control file: the items, their kinds and lengths, the repeat
// rules and the answer lines in UserInfo.Dat and Shopper.Dat.
#include "order_fixture.h"
#include "shop_table.h"

using shop_table::ExampleControlFile;

class OrderForm : public OrderTest {
  protected:
    // Runs the form of the control text with the keys; returns UserInfo.Dat, which
    // Shopper.Dat must equal.
    std::string ExpectForm(const std::string& control, const std::string& keys) {
        dir.Write("TEST.CTL", control);
        PcTextFile controlFile, userFile, logFile;
        EXPECT_EQ(PcTextOpenRead(controlFile, "TEST.CTL", PcReadWrite), DosOk);
        EXPECT_EQ(PcTextCreate(userFile, "UserInfo.Dat"), DosOk);
        EXPECT_EQ(PcTextCreate(logFile, "Shopper.Dat"), DosOk);
        Keys(keys);
        AskOrderForm(controlFile, userFile, logFile);
        PcTextClose(controlFile);
        PcTextClose(userFile);
        PcTextClose(logFile);
        EXPECT_FALSE(PcKeyboardPresent()) << "keys left unread";
        std::string user = dir.Read("UserInfo.Dat");
        EXPECT_EQ(dir.Read("Shopper.Dat"), user);
        return user;
    }
};

TEST_F(OrderForm, ExampleControlFileAnsweredInFull) {
    std::string user = ExpectForm(ExampleControlFile, "john smith\r"
                                                      "y"
                                                      "5551234567"
                                                      "y"
                                                      "\r"
                                                      "12345\r"
                                                      "y");
    EXPECT_EQ(user, "YOUR FULL NAME - JOHN SMITH\r\n"
                    "DAY PHONE - (555)123-4567\r\n"
                    "ZIP CODE - 12345\r\n");
    std::string screen = ScreenOf(console);
    // The rest of the underscore field stays after the answer.
    EXPECT_NE(screen.find("INPUT Your Full Name -> john smith" + std::string(20, '_') + "\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("INPUT Day Phone -> (555)123-4567\n"), std::string::npos) << screen;
    // The comment follows the phone question directly: each confirmation erased its own line.
    EXPECT_NE(screen.find("(555)123-4567\nORDERS SHIP WITHIN TWO DAYS\nINPUT Zip Code -> 12345\n"),
              std::string::npos)
        << screen;
    // The pause left nothing behind.
    EXPECT_EQ(screen.find("ENTER"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("correct"), std::string::npos) << screen;
}

TEST_F(OrderForm, QuestionShowsInColourWithItsUnderscoreField) {
    DoorSession.AnsiColor = true;
    ExpectForm("$\r\n3\r\nzip code\r\n", "7\ry");
    std::string expected = Sgr(BoldCyan) + "INPUT " + Sgr(BoldWhite) + "Zip Code -> " +
                           Sgr(BoldMagenta) + "___" + "\x1b[1;19H" + Sgr(BoldYellow) +
                           Sgr(BoldWhite) + Sgr(BoldYellow) + "7" + Sgr(BoldWhite) + "\r\n" + "7" +
                           Sgr(BoldCyan) + ", is this correct? ";
    EXPECT_EQ(Escaped(console.substr(0, expected.size())), Escaped(expected));
}

TEST_F(OrderForm, CommentIsShownInRedWithoutAnAnswer) {
    DoorSession.AnsiColor = true;
    EXPECT_EQ(ExpectForm("*\r\nWelcome Shopper\r\n", ""), "");
    EXPECT_EQ(Escaped(console), Escaped(Sgr(BoldRed) + "Welcome Shopper\r\n"));
}

TEST_F(OrderForm, AnswersAreUpperCasedWhileTheQuestionKeepsItsCase) {
    std::string user = ExpectForm("!\r\n20\r\nYour Street\r\n", "12 main st.\ry");
    EXPECT_EQ(user, "Your Street - 12 MAIN ST.\r\n");
    // On the screen the answer is echoed in proper form before the confirmation.
    EXPECT_NE(console.find("12 Main St." + Sgr(White) + ", is this correct? "), std::string::npos)
        << Escaped(console);
}

TEST_F(OrderForm, RepeatRules) {
    const struct {
        const char* Name;
        const char* Control;
        const char* Keys;
        const char* User;
    } cases[] = {
        {"N asks again", "!\r\n5\r\nNAME\r\n", "abc\rnxyz\ry", "NAME - XYZ\r\n"},
        {"a confirmed empty line asks again", "!\r\n5\r\nNAME\r\n", "\ryok\ry", "NAME - OK\r\n"},
        {"a confirmed empty number asks again", "$\r\n5\r\nZIP\r\n", "\ry1\ry", "ZIP - 1\r\n"},
        {"a confirmed empty date asks again", "@\r\nBORN\r\n", "\ry12\ry", "BORN - 12-\r\n"},
        {"a phone of the bracket alone asks again even when confirmed", "#\r\nPHONE\r\n", "\ry3\ry",
         "PHONE - (3\r\n"},
        {"a phone declined asks again", "#\r\nPHONE\r\n", "1\rn2\ry", "PHONE - (2\r\n"},
        {"a line full refuses the next key", "!\r\n5\r\nNAME\r\n", "abcdefg\ry",
         "NAME - ABCDE\r\n"},
        {"a numeric item ignores letters", "$\r\n5\r\nZIP\r\n", "1a2b\ry", "ZIP - 12\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        console.clear();
        EXPECT_EQ(ExpectForm(c.Control, c.Keys), c.User);
    }
}

TEST_F(OrderForm, ItemLayoutRules) {
    const struct {
        const char* Name;
        const char* Control;
        const char* Keys;
        const char* User;
    } cases[] = {
        {"an unknown mark keeps the kind and length before it", "!\r\n3\r\nNAME\r\nX\r\nCITY\r\n",
         "a\ryabcd\ry", "NAME - A\r\nCITY - ABC\r\n"},
        {"an unknown mark after a date is a date", "@\r\nBORN\r\n?\r\nWED\r\n", "1\ry2\ry",
         "BORN - 1\r\nWED - 2\r\n"},
        {"a blank line between items reads the rest out of step",
         "!\r\n5\r\nNAME\r\n\r\n$\r\n3\r\nZIP\r\n", "a\ryb\ryc\ry",
         "NAME - A\r\n$ - B\r\nZIP - C\r\n"},
        {"a line end after the last item adds nothing", "$\r\n2\r\nAGE\r\n", "4\ry", "AGE - 4\r\n"},
        {"one blank line more adds an item with an empty question", "$\r\n2\r\nAGE\r\n\r\n",
         "4\ry5\ry", "AGE - 4\r\n - 5\r\n"},
        {"an item cut short by the end of the file is still asked", "!\r\n4", "ab\ry", " - AB\r\n"},
        {"only the first two characters of the length count", "!\r\n100\r\nNAME\r\n",
         "abcdefghijkl\ry", "NAME - ABCDEFGHIJ\r\n"},
        {"a field of length 0 is left out", "!\r\n0\r\nNAME\r\n$\r\n2\r\nAGE\r\n", "3\ry",
         "AGE - 3\r\n"},
        {"a length that is no number is left out", "$\r\nab\r\nZIP\r\n", "", ""},
        {"a length followed by a blank is 0 and left out", "$\r\n5 \r\nZIP\r\n", "", ""},
        {"a negative length is left out", "!\r\n-5\r\nNAME\r\n", "", ""},
        {"an unknown first mark is a comment", "NAME\r\nWelcome\r\n!\r\n4\r\nCITY\r\n", "rome\ry",
         "CITY - ROME\r\n"},
        {"an empty control file asks nothing", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        console.clear();
        EXPECT_EQ(ExpectForm(c.Control, c.Keys), c.User);
    }
}

TEST_F(OrderForm, TextLineKeepsItsFirst80Characters) {
    std::string control =
        "*\r\n" + std::string(90, 'c') + "\r\n!\r\n2\r\n" + std::string(85, 'q') + "\r\n";
    EXPECT_EQ(ExpectForm(control, "z\ry"), std::string(80, 'q') + " - Z\r\n");
    EXPECT_NE(console.find(std::string(80, 'c') + "\r\n"), std::string::npos);
    EXPECT_EQ(console.find(std::string(81, 'c')), std::string::npos);
}

TEST_F(OrderForm, UnknownFirstMarkShowsItsTextAsAComment) {
    DoorSession.AnsiColor = true;
    ExpectForm("NAME\r\nWelcome\r\n", "");
    EXPECT_EQ(Escaped(console), Escaped(Sgr(BoldRed) + "Welcome\r\n"));
}

TEST_F(OrderForm, FieldLengthOfALengthLine) {
    const struct {
        const char* Line;
        int Length;
    } cases[] = {{"5", 5}, {"30", 30}, {"100", 10}, {"5 ", 0},  {" 7", 7}, {"99", 99}, {"", 0},
                 {" ", 0}, {"ab", 0},  {"7x", 0},   {"-5", -5}, {"+4", 4}, {"08", 8},  {"\t5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FormFieldLength(c.Line), c.Length) << Escaped(c.Line);
}

TEST_F(OrderForm, PauseLeavesNoTraceAnywhereOnTheScreen) {
    // Between two comments, and on the screen's last row, where the prompt scrolls.
    for (int row : {5, 24}) {
        SCOPED_TRACE(row);
        PcConsoleCapture(&console);
        std::string before = "\x1b[" + std::to_string(row) + ";1H";
        PcConsoleWrite(before);
        console.clear();
        ExpectForm("*\r\nFIRST\r\n^\r\n*\r\nSECOND\r\n", "\r");
        std::string screen = ScreenOf(before + console);
        EXPECT_EQ(screen.find("ENTER"), std::string::npos) << screen;
        // Away from the last row the next item takes the place of the pause.
        if (row == 5) {
            EXPECT_NE(screen.find("FIRST\nSECOND\n"), std::string::npos) << screen;
        }
    }
}
