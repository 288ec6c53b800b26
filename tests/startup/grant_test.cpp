// The grant rule, the MBF single, and the line reader of the drop files.
#include "door_harness.h"
#include "startup_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

TEST(GrantRule, BoundaryValues) {
    struct Case {
        std::int64_t Minutes;
        int Cap; // -1: no /Z
        int Granted;
    };
    const Case cases[] = {
        {0, -1, 8},
        {9, -1, 8},
        {10, -1, 8},
        {11, -1, 9},
        {51, -1, 49},
        {52, -1, 50},
        {53, -1, 50},
        {60, -1, 50},
        {-1, -1, 8},
        {-40000, -1, 8},
        {32767, -1, 50},
        {32768, -1, 50},
        {65535, -1, 50},
        {4294967296LL, -1, 50},
        {INT64_MAX, -1, 50},
        {INT64_MIN, -1, 8},
        // With a cap: TimeCap - 2, compared unsigned, so 0 and 1 cap nothing.
        {40, 30, 28},
        {40, 2, 0},
        {40, 3, 1},
        {40, 1, 38},
        {40, 0, 38},
        {40, 255, 38},
        {60, 255, 50},
        {9, 10, 8},
        {100, 10, 8},
        {9, 9, 7},
        {40000, 30, 28},
        {-5, 5, 3},
    };
    for (const Case& c : cases) {
        SessionInit();
        StartupClock = FixedClock;
        if (c.Cap >= 0) {
            StartupFlags.TimeCapGiven = true;
            DoorSession.TimeCap = static_cast<std::uint8_t>(c.Cap);
        }
        GrantMinutes(c.Minutes);
        EXPECT_EQ(DoorSession.MinutesGranted, c.Granted) << c.Minutes << " cap " << c.Cap;
        EXPECT_TRUE(DoorSession.TimeLimitKnown);
        EXPECT_EQ(DoorSession.StartHour, 14);
        EXPECT_EQ(DoorSession.StartMinute, 7);
    }
}

TEST(GrantRule, StartTimeIsTheClocksTimeOfDay) {
    SessionInit();
    StartupClock = [] { return PcDateTime{2026, 12, 31, 4, 23, 59, 59, 99}; };
    GrantMinutes(30);
    EXPECT_EQ(DoorSession.StartHour, 23);
    EXPECT_EQ(DoorSession.StartMinute, 59);
    SessionInit();
    EXPECT_EQ(StartupClock, &PcNow);
}

TEST(MbfSingle, KnownConstants) {
    struct Case {
        unsigned char Bytes[4];
        double Value;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0},      {{0x00, 0x00, 0x00, 0x80}, 0.5},
        {{0x00, 0x00, 0x20, 0x84}, 10.0},     {{0x00, 0x00, 0x80, 0x81}, -1.0},
        {{0x00, 0x00, 0x61, 0x8C}, 3600.0},   {{0x00, 0x00, 0x16, 0x8A}, 600.0},
        {{0x12, 0x34, 0x56, 0x00}, 0.0},      {{0xFF, 0xFF, 0x7F, 0x81}, 2.0 - 1.0 / 8388608},
        {{0x00, 0x00, 0x00, 0x01}, 0x1p-128},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MbfSingleValue(c.Bytes), c.Value)
            << int(c.Bytes[0]) << " " << int(c.Bytes[1]) << " " << int(c.Bytes[2]) << " "
            << int(c.Bytes[3]);
}

TEST(MbfSingle, AgreesWithIeeeSinglesMovedToMbf) {
    // MBF keeps the IEEE single's 23 fraction bits; its exponent byte is the IEEE exponent
    // plus 2 and the sign moves to the top of the third byte.
    std::mt19937 random(1993);
    std::uniform_real_distribution<float> any(-1e30f, 1e30f);
    for (int i = 0; i < 2000; ++i) {
        float f = i < 1000 ? any(random) : std::ldexp(any(random), -90);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        unsigned exponent = (bits >> 23) & 0xFF;
        if (exponent == 0 || exponent > 253) continue;
        unsigned char mbf[4] = {
            static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(((bits >> 16) & 0x7F) | ((bits >> 24) & 0x80)),
            static_cast<unsigned char>(exponent + 2)};
        ASSERT_EQ(MbfSingleValue(mbf), static_cast<double>(f)) << f;
    }
}

namespace {
// Every line of the bytes as the platform's text reader gives them.
std::vector<std::string> ExpectPlatformLines(const ScratchDir& dir, const std::string& name,
                                             int count) {
    PcTextFile file;
    EXPECT_EQ(PcTextOpenRead(file, dir.File(name), PcReadOnlyShared), DosOk);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(PcTextReadLine(file, 255));
    PcTextClose(file);
    return lines;
}
} // namespace

TEST(ReadDropLine, ReadsLinesAsTheDoorsTextFilesDo) {
    const std::string longLine(5000, 'x');
    const std::string cases[] = {
        "one\r\ntwo\r\nthree\r\n",
        "one\ntwo\nthree\n",
        "one\rtwo\rthree",
        "one\r\n\r\n\n\rthree",
        "one\ntwo\x1Athree\nfour\n",
        "\x1A",
        "",
        "no line end",
        longLine + "\r\nafter\r\n",
        std::string(4095, 'a') + "\r\nb\r\n", // CR at the buffer's end, LF in the next
        std::string(4096, 'a') + "\nb\n",
        "tab\there\r\n  blanks  \r\n",
    };
    for (const std::string& bytes : cases) {
        ScratchDir dir;
        dir.Write("drop.txt", bytes);
        SessionInit();
        OpenDropLines(dir.File("DROP.TXT"));
        std::vector<std::string> expected = ExpectPlatformLines(dir, "drop.txt", 8);
        // Out of order, each read from the start.
        for (int n : {3, 1, 8, 2, 7, 4, 6, 5})
            EXPECT_EQ(ReadDropLine(n), expected[static_cast<std::size_t>(n - 1)])
                << "line " << n << " of " << Escaped(bytes.substr(0, 40));
        CloseDropLines();
    }
}

TEST(ReadDropLine, LongLinesAreCutAndLinesBeyondTheEndAreEmpty) {
    ScratchDir dir;
    dir.Write("big.txt",
              std::string(static_cast<std::size_t>(MaxDropFileSize) - 10, 'y') + "\r\nsecond\r\n");
    SessionInit();
    OpenDropLines(dir.File("big.txt"));
    EXPECT_EQ(ReadDropLine(1), std::string(255, 'y'));
    EXPECT_EQ(ReadDropLine(2), "second");
    EXPECT_EQ(ReadDropLine(3), "");
    EXPECT_EQ(ReadDropLine(29), "");
    CloseDropLines();
}

TEST(DropFileKinds, EveryDropFileSwitchHasOneKind) {
    std::string switches;
    for (const DropFileKind& kind : DropFileKinds)
        switches += kind.Switch;
    EXPECT_EQ(switches.size(), 15u);
    for (char c : std::string("124567DFHMOPRSW"))
        EXPECT_NE(FindDropFileKind(c), nullptr) << c;
    for (char c : std::string("0389ABCEGIJKLNQTUVXYZ?d"))
        EXPECT_EQ(FindDropFileKind(c), nullptr) << c;
}
