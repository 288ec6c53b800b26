// The console key decoder's table: byte strings to PC keys.
#include "pc/pc.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

namespace {
struct KeyCase {
    const char* Bytes;
    std::uint16_t Key;
    int Consumed;
};

const KeyCase KeyCases[] = {
    {"a", 'a', 1},
    {"\r", 13, 1},
    {"\x7f", 0x0E08, 1}, // Backspace on Linux terminals
    {"\b", 8, 1},
    {"\x1bOP", ScanF1 << 8, 3},
    {"\x1bOS", ScanF4 << 8, 3},
    {"\x1b[[A", ScanF1 << 8, 4}, // Linux console
    {"\x1b[[E", ScanF5 << 8, 4},
    {"\x1b[11~", ScanF1 << 8, 5},
    {"\x1b[15~", ScanF5 << 8, 5},
    {"\x1b[20~", ScanF9 << 8, 5},
    {"\x1b[21~", ScanF10 << 8, 5},
    {"\x1b[23~", ScanF11 << 8, 5},
    {"\x1b[24~", ScanF12 << 8, 5},
    {"\x1b[A", ScanUp << 8, 3},
    {"\x1bOB", ScanDown << 8, 3},
    {"\x1b[C", ScanRight << 8, 3},
    {"\x1b[D", ScanLeft << 8, 3},
    {"\x1b[H", ScanHome << 8, 3},
    {"\x1b[1~", ScanHome << 8, 4},
    {"\x1b[4~", ScanEnd << 8, 4},
    {"\x1b[F", ScanEnd << 8, 3},
    {"\x1b[2~", ScanIns << 8, 4},
    {"\x1b[3~", ScanDel << 8, 4},
    {"\x1b[5~", ScanPgUp << 8, 4},
    {"\x1b[6~", ScanPgDn << 8, 4},
    {"\x1b[20~x", ScanF9 << 8, 5}, // what follows stays for the next key
    {"\x1b[1;5A", 0xFFFF, 6},      // modified keys are dropped whole
};
} // namespace

TEST(KeyDecoder, TableOfSequences) {
    for (const KeyCase& c : KeyCases) {
        PcKeyDecoderResult r = PcDecodeKey(c.Bytes, false);
        EXPECT_EQ(r.Key, c.Key) << "for " << testing::PrintToString(std::string(c.Bytes));
        EXPECT_EQ(r.Consumed, c.Consumed) << "for " << testing::PrintToString(std::string(c.Bytes));
    }
}

TEST(KeyDecoder, EscapeWaitsForTheRestUntilTheTimeout) {
    for (const char* partial : {"\x1b", "\x1b[", "\x1b[2", "\x1b[20", "\x1bO"}) {
        EXPECT_EQ(PcDecodeKey(partial, false).Consumed, 0) << testing::PrintToString(partial);
        PcKeyDecoderResult r = PcDecodeKey(partial, true);
        EXPECT_EQ(r.Consumed, 1) << testing::PrintToString(partial);
        EXPECT_EQ(r.Key & 0xFF, 27) << testing::PrintToString(partial);
    }
}

TEST(KeyDecoder, EscapeFollowedByAPlainKeyIsEscapeThenTheKey) {
    PcKeyDecoderResult r = PcDecodeKey("\x1bq", false);
    EXPECT_EQ(r.Consumed, 1);
    EXPECT_EQ(r.Key & 0xFF, 27);
}

namespace {
struct Utf8KeyCase {
    std::string Bytes;
    bool TimedOut;
    std::uint16_t Key;
    int Consumed;
};
const Utf8KeyCase Utf8KeyCases[] = {
    {"\xc3\xa9", false, 0x82, 2},           // é
    {"\xc3\xb1x", false, 0xA4, 2},          // ñ, the x stays
    {"\xe2\x95\x94", false, 0xC9, 3},       // ╔
    {"\xe2\x96\xa0", false, 0xFE, 3},       // ■
    {"\xe2\x82\xac", false, 0xFFFF, 3},     // € has no code page 437 byte
    {"\xf0\x9f\x98\x80", false, 0xFFFF, 4}, // an emoji neither
    {"\xc3", false, 0, 0},                  // the rest still to come
    {"\xe2\x95", false, 0, 0},
    {"\xc3", true, 0xFFFF, 1}, // and it never came
    {"\xe2\x95", true, 0xFFFF, 2},
    {"\xa9", false, 0xFFFF, 1},  // a continuation byte alone
    {"\xc3q", false, 0xFFFF, 1}, // a lead byte cut off: q stays
};
} // namespace

TEST(KeyDecoder, Utf8CharactersBecomeTheirCodePage437Bytes) {
    for (const Utf8KeyCase& c : Utf8KeyCases) {
        PcKeyDecoderResult r = PcDecodeUtf8Key(c.Bytes, c.TimedOut);
        EXPECT_EQ(r.Consumed, c.Consumed) << testing::PrintToString(c.Bytes);
        if (r.Consumed) {
            EXPECT_EQ(r.Key, c.Key) << testing::PrintToString(c.Bytes);
        }
    }
}
