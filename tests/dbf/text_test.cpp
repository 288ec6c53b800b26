// The case helpers: only a to z and A to Z change, and only a blank starts a word.
#include "dbf/dbf.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

struct CaseRow {
    std::string In, Upper, Lower, Proper;
};

TEST(TextHelpers, ChangeOnlyTheLettersAToZ) {
    const CaseRow rows[] = {
        {"", "", "", ""},
        {"Red wine", "RED WINE", "red wine", "Red Wine"},
        {"JOHN SMITH", "JOHN SMITH", "john smith", "John Smith"},
        {"123 MAIN ST.", "123 MAIN ST.", "123 main st.", "123 Main St."},
        {"3RD AVENUE", "3RD AVENUE", "3rd avenue", "3Rd Avenue"},
        {"MARY-JANE O'NEIL", "MARY-JANE O'NEIL", "mary-jane o'neil", "Mary-jane O'neil"},
        {"  two  blanks", "  TWO  BLANKS", "  two  blanks", "  Two  Blanks"},
        {"tab\tword", "TAB\tWORD", "tab\tword", "Tab\tword"},
        {"(55) -- x", "(55) -- X", "(55) -- x", "(55) -- X"},
        {"Caf\x82 \x80ND", "CAF\x82 \x80ND", "caf\x82 \x80nd", "Caf\x82 \x80Nd"},
        {"a\0b c"s, "A\0B C"s, "a\0b c"s, "A\0b C"s},
        {"@[`{", "@[`{", "@[`{", "@[`{"},
    };
    for (const CaseRow& r : rows) {
        EXPECT_EQ(UpperText(r.In), r.Upper) << r.In;
        EXPECT_EQ(LowerText(r.In), r.Lower) << r.In;
        EXPECT_EQ(ProperText(r.In), r.Proper) << r.In;
    }
}

TEST(TextHelpers, EveryOtherByteIsLeftAsItIs) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string upper = UpperText(all), lower = LowerText(all);
    ASSERT_EQ(upper.size(), 256u);
    ASSERT_EQ(lower.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        int u = static_cast<unsigned char>(upper[c]), l = static_cast<unsigned char>(lower[c]);
        EXPECT_EQ(u, c >= 'a' && c <= 'z' ? c - 32 : c) << c;
        EXPECT_EQ(l, c >= 'A' && c <= 'Z' ? c + 32 : c) << c;
    }
    std::string text = "Keep Me";
    ProperText(text);
    UpperText(text);
    EXPECT_EQ(text, "Keep Me"); // the argument is not changed
    EXPECT_EQ(UpperText(std::string(255, 'q')), std::string(255, 'Q'));
}

} // namespace
