// The field editors and the yes/no question: typed keys against the text returned and the
// bytes echoed.
#include "order_fixture.h"

#include <functional>

namespace {
// Echo pieces in colour mode.
const std::string Pass = Sgr(BoldWhite); // every pass of an editor
std::string Key(const std::string& c) {  // an accepted key
    return Sgr(BoldYellow) + c;
}
const std::string Erase = "\b" + Sgr(BoldMagenta) + "_\b";        // a plain backspace
const std::string EraseFixed = "\b\b" + Sgr(BoldMagenta) + "_\b"; // backspace after "-" or ")"

struct EditorCase {
    const char* Name;
    std::function<std::string()> Run;
    std::string Keys;
    std::string Text;
    std::string Echo;
};

std::string Digits(const std::string& digits) {
    std::string out;
    for (char c : digits)
        out += Pass + Key(std::string(1, c));
    return out;
}
} // namespace

class Editors : public OrderTest {};

TEST_F(Editors, KeysGiveTextAndEcho) {
    const EditorCase cases[] = {
        {"numeric ignores letters", [] { return InputNumeric(5); }, "1a2\r", "12",
         Pass + Key("1") + Pass + Pass + Key("2") + Pass},
        {"numeric full takes only backspace and CR", [] { return InputNumeric(2); }, "123\b4\r",
         "14", Digits("12") + Pass + Pass + Erase + Pass + Key("4") + Pass},
        {"numeric backspace stops at the first position", [] { return InputNumeric(3); }, "\b\b7\r",
         "7", Pass + Pass + Digits("7") + Pass},
        {"line takes printable keys", [] { return InputLine(10); }, "a B~\r", "a B~",
         Digits("a B~") + Pass},
        {"line refuses control keys and 0FFh", [] { return InputLine(10); },
         "a\tb\nc\x1b\xff\x7f"
         "d\r",
         "abd",
         Digits("a") + Pass + Digits("b") + Pass + Digits("c") + Pass + Pass + Pass + Erase +
             Digits("d") + Pass},
        {"line takes code page 437 letters", [] { return InputLine(10); }, "caf\x82 \x80\xa4\xfe\r",
         "caf\x82 \x80\xa4\xfe", Digits("caf\x82 \x80\xa4\xfe") + Pass},
        {"line full takes only backspace and CR", [] { return InputLine(3); }, "abcd\bx\r", "abx",
         Digits("abc") + Pass + Pass + Erase + Pass + Key("x") + Pass},
        {"line erased to nothing", [] { return InputLine(3); }, "ab\b\b\b\r", "",
         Digits("ab") + Pass + Erase + Pass + Erase + Pass + Pass},
        {"quantity keeps leading zeros", [] { return InputQuantity(); }, "007\r", "007",
         Digits("007") + Pass + "\r\n"},
        {"quantity ignores letters and backspace at the start", [] { return InputQuantity(); },
         "\bx1\b2\r", "2", Pass + Pass + Digits("1") + Pass + Erase + Digits("2") + Pass + "\r\n"},
        {"quantity left empty", [] { return InputQuantity(); }, "\r", "", Pass + "\r\n"},
        // The order file holds eight digits of a quantity: a ninth is not taken.
        {"quantity takes eight digits", [] { return InputQuantity(); }, "123456789\r", "12345678",
         Digits("12345678") + Pass + Pass + "\r\n"},
        {"quantity full takes backspace", [] { return InputQuantity(); }, "000000009\b12\r",
         "00000001", Digits("00000000") + Pass + Pass + Erase + Digits("1") + Pass + Pass + "\r\n"},
        {"date ends by itself after six digits", [] { return InputDate(); }, "123456", "12-34-56",
         Digits("12") + Pass + "-" + Key("3") + Digits("4") + Pass + "-" + Key("5") + Digits("6") +
             "\r\n"},
        {"date ended early by CR", [] { return InputDate(); }, "12\r", "12-",
         Digits("12") + Pass + "-" + "\r\n"},
        {"date backspace after the dash takes the digit too", [] { return InputDate(); }, "12\b5\r",
         "15-", Digits("12") + Pass + "-" + EraseFixed + Digits("5") + Pass + "-" + "\r\n"},
        {"date backspace after the second dash", [] { return InputDate(); }, "1234\b\r", "12-3",
         Digits("12") + Pass + "-" + Key("3") + Digits("4") + Pass + "-" + EraseFixed + Pass +
             "\r\n"},
        {"date ignores letters", [] { return InputDate(); }, "1x\r", "1",
         Digits("1") + Pass + Pass + "\r\n"},
        {"phone ends by itself after ten digits", [] { return InputPhone(); }, "5551234567",
         "(555)123-4567",
         Pass + "(" + Key("5") + Digits("55") + Pass + ")" + Key("1") + Digits("23") + Pass + "-" +
             Key("4") + Digits("567") + "\r\n"},
        {"phone opening bracket cannot be erased", [] { return InputPhone(); }, "\b\b3\r", "(3",
         Pass + "(" + Pass + Pass + Key("3") + Pass + "\r\n"},
        {"phone backspace after the bracket takes the digit too", [] { return InputPhone(); },
         "123\b4\r", "(124)",
         Pass + "(" + Key("1") + Digits("23") + Pass + ")" + EraseFixed + Digits("4") + Pass + ")" +
             "\r\n"},
        {"phone backspace after the dash", [] { return InputPhone(); }, "123456\b\b9\r", "(123)49",
         Pass + "(" + Key("1") + Digits("23") + Pass + ")" + Key("4") + Digits("56") + Pass + "-" +
             EraseFixed + Pass + Erase + Digits("9") + Pass + "\r\n"},
        {"phone of the bracket alone", [] { return InputPhone(); }, "\r", "(", Pass + "(" + "\r\n"},
    };
    DoorSession.AnsiColor = true;
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        console.clear();
        Keys(c.Keys);
        EXPECT_EQ(c.Run(), c.Text);
        EXPECT_EQ(Escaped(console), Escaped(c.Echo));
        EXPECT_FALSE(PcKeyboardPresent()) << "keys left unread";
    }
}

TEST_F(Editors, MonochromeEchoUsesWhiteOnly) {
    Keys("12\b5\r");
    EXPECT_EQ(InputDate(), "15-");
    EXPECT_EQ(console.find("\x1b[00;01;"), std::string::npos) << Escaped(console);
    EXPECT_NE(console.find(Sgr(White)), std::string::npos) << Escaped(console);
}

TEST_F(Editors, ErasedDigitShowsAsUnderscoreWithTheFixedCharacterRightOfIt) {
    Keys("12\b\r");
    EXPECT_EQ(InputDate(), "1");
    std::string screen = ScreenOf(console);
    EXPECT_EQ(screen.substr(0, screen.find('\n')), "1_-") << Escaped(console);

    console.clear();
    PcConsoleCapture(&console);
    Keys("555\b\r");
    EXPECT_EQ(InputPhone(), "(55");
    screen = ScreenOf(console);
    EXPECT_EQ(screen.substr(0, screen.find('\n')), "(55_)") << Escaped(console);
}

TEST_F(Editors, ConfirmYesNoTakesOnlyYAndNAndErasesItsLine) {
    const struct {
        const char* Keys;
        bool Result;
        const char* Word;
    } cases[] = {{"y", true, "Yes"}, {"Y", true, "Yes"},       {"n", false, "No"},
                 {"N", false, "No"}, {"x\r 1jN", false, "No"}, {"\x1bqy", true, "Yes"}};
    DoorSession.AnsiColor = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.Keys));
        PcConsoleCapture(&console);
        PcConsoleWrite("\x1b[7;1HAnswer");
        console.clear();
        Keys(c.Keys);
        EXPECT_EQ(ConfirmYesNo(), c.Result);
        EXPECT_EQ(Escaped(console),
                  Escaped(Sgr(BoldCyan) + ", is this correct? " + Sgr(BoldMagenta) + "[" +
                          Sgr(BoldYellow) + "Y" + Sgr(BoldMagenta) + "/" + Sgr(BoldYellow) + "N" +
                          Sgr(BoldMagenta) + "]: " + Sgr(BoldWhite) + c.Word + "\x1b[7;1H\x1b[K"));
        EXPECT_EQ(ScreenOf("\x1b[7;1HAnswer" + console).find("Answer"), std::string::npos);
    }
}
