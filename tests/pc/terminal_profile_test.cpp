// Terminal profiles of a line: the settings, the UTF-8 translators both ways (whole and cut
// anywhere), the terminal-type classes, telnet's terminal-type exchange, and the probe that
// decides an ,auto line.
#include "door_harness.h"
#include "pc/pc_uart.h"

#include <gtest/gtest.h>

namespace {
std::string Encode(PcUtf8Output& state, const std::string& bytes) {
    std::string out;
    PcUtf8Encode(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return out;
}

std::string Decode(PcUtf8Input& state, const std::string& bytes) {
    std::string out;
    PcUtf8Decode(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return out;
}

std::string Bytes(const char* text, std::size_t size) {
    return std::string(text, size);
}
} // namespace

TEST(TerminalProfile, SettingsNameOneProfileBesideTelnet) {
    const struct {
        const char* Text;
        PcWiring::Profile Terminal;
        bool Telnet;
    } good[] = {
        {"stdio", PcWiring::ProfileDefault, false},
        {"stdio,cp437", PcWiring::ProfileCp437, false},
        {"stdio,telnet,utf8", PcWiring::ProfileUtf8, true},
        {"fd:3,auto,telnet", PcWiring::ProfileAuto, true},
        {"tcp:localhost:23,auto", PcWiring::ProfileAuto, false},
    };
    for (const auto& c : good) {
        PcWiring w;
        std::string reason;
        ASSERT_TRUE(PcParseWiring(c.Text, w, reason)) << c.Text << ": " << reason;
        EXPECT_EQ(w.Terminal, c.Terminal) << c.Text;
        EXPECT_EQ(w.Telnet, c.Telnet) << c.Text;
    }
    for (const char* bad : {"stdio,utf8,cp437", "stdio,auto,auto", "stdio,UTF8", "stdio,utf-8"}) {
        PcWiring w;
        std::string reason;
        EXPECT_FALSE(PcParseWiring(bad, w, reason)) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
    }
}

TEST(TerminalProfile, OutputShowsWhatThePcShows) {
    const struct {
        const char* Name;
        std::string In;
        std::string Out;
    } cases[] = {
        {"plain text", "Hello, World! ~", "Hello, World! ~"},
        {"box drawing", "\xC9\xCD\xBB\xBA\xC8\xBC", Cp437ToUtf8Text("\xC9\xCD\xBB\xBA\xC8\xBC")},
        {"letters and signs", "caf\x82 \x9C\xE1\xF8\xFE",
         Cp437ToUtf8Text("caf\x82 \x9C\xE1\xF8\xFE")},
        {"controls that act", "\a\b\t\n\r", "\a\b\t\n\r"},
        {"controls the PC shows as glyphs", "\x01\x0F\x10\x1A\x1F\x7F",
         "\xE2\x98\xBA\xE2\x98\xBC\xE2\x96\xBA\xE2\x86\x92\xE2\x96\xBC\xE2\x8C\x82"},
        {"NUL as a blank", Bytes("ab\0\0c", 5), "ab  c"},
        {"sequences pass", "\x1b[00;01;37m\xDB\x1b[79D\x1b[K",
         "\x1b[00;01;37m\xE2\x96\x88\x1b[79D\x1b[K"},
        {"a clear homes", "\x1b[2Jx", "\x1b[2J\x1b[Hx"},
        {"a clear with more parameters homes", "\x1b[2;1J", "\x1b[2;1J\x1b[H"},
        {"other erasures do not", "\x1b[J\x1b[0J\x1b[12J\x1b[2K", "\x1b[J\x1b[0J\x1b[12J\x1b[2K"},
        {"escape and one byte",
         "\x1b"
         "7\xB3",
         "\x1b"
         "7\xE2\x94\x82"},
    };
    for (const auto& c : cases) {
        PcUtf8Output whole;
        EXPECT_EQ(Encode(whole, c.In), c.Out) << c.Name << ": " << Escaped(Encode(whole, c.In));
        // However the door's writes cut it.
        for (std::size_t cut = 1; cut < c.In.size(); ++cut) {
            PcUtf8Output pieces;
            std::string out = Encode(pieces, c.In.substr(0, cut));
            out += Encode(pieces, c.In.substr(cut));
            EXPECT_EQ(out, c.Out) << c.Name << ", cut at " << cut;
        }
    }
}

TEST(TerminalProfile, InputBecomesCodePage437) {
    const struct {
        const char* Name;
        std::string In;
        std::string Out;
    } cases[] = {
        {"ASCII", "Abc 123\r", "Abc 123\r"},
        {"a letter code page 437 has", "caf\xC3\xA9", "caf\x82"},
        {"box drawing", "\xE2\x95\x94", "\xC9"},
        {"a character it has not",
         "a\xE2\x82\xAC"
         "b",
         "ab"},
        {"four bytes", "\xF0\x9F\x98\x80!", "!"},
        {"DEL is Backspace",
         "ab\x7F"
         "c",
         "ab\bc"},
        {"BS stays", "\b", "\b"},
        {"a broken character, then ASCII", "\xC3(x", "(x"},
        {"stray bytes",
         "\x80\xFF"
         "a",
         "a"},
    };
    for (const auto& c : cases) {
        PcUtf8Input whole;
        EXPECT_EQ(Decode(whole, c.In), c.Out) << c.Name;
        for (std::size_t cut = 1; cut < c.In.size(); ++cut) {
            PcUtf8Input pieces;
            std::string out = Decode(pieces, c.In.substr(0, cut));
            out += Decode(pieces, c.In.substr(cut));
            EXPECT_EQ(out, c.Out) << c.Name << ", cut at " << cut;
        }
    }
}

TEST(TerminalProfile, TerminalTypesByKind) {
    const struct {
        const char* Type;
        PcTerminalKind Kind;
    } cases[] = {
        {"SyncTERM", PcTerminalKind::AnsiBbs},
        {"ANSI", PcTerminalKind::AnsiBbs},
        {"ansi-bbs", PcTerminalKind::AnsiBbs},
        {"PCANSI", PcTerminalKind::AnsiBbs},
        {"NetRunner", PcTerminalKind::AnsiBbs},
        {"XTERM-256COLOR", PcTerminalKind::VtUtf8},
        {"xterm", PcTerminalKind::VtUtf8},
        {"VT100", PcTerminalKind::VtUtf8},
        {"linux", PcTerminalKind::VtUtf8},
        {"screen.xterm-256color", PcTerminalKind::VtUtf8},
        {"tmux-256color", PcTerminalKind::VtUtf8},
        {"putty", PcTerminalKind::VtUtf8},
        {"rxvt-unicode", PcTerminalKind::VtUtf8},
        {"dumb", PcTerminalKind::Unknown},
        {"ansiterm", PcTerminalKind::Unknown},
        {"", PcTerminalKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PcTerminalKindOfType(c.Type), c.Kind) << c.Type;
}

TEST(TerminalProfile, TelnetAsksForTheTerminalTypeAndTakesTheFirstName) {
    const std::string send = "\xFF\xFA\x18\x01\xFF\xF0";
    const struct {
        const char* Name;
        std::string FromClient;
        std::string Replies;
        bool Answered;
        std::string Type;
    } cases[] = {
        {"a name", "\xFF\xFB\x18" + Bytes("\xFF\xFA\x18\0XTERM-256COLOR\xFF\xF0", 20), send, true,
         "XTERM-256COLOR"},
        {"refused", "\xFF\xFC\x18", "", true, ""},
        {"no answer yet", "hello", "", false, ""},
        {"a second name is not taken",
         "\xFF\xFB\x18" + Bytes("\xFF\xFA\x18\0ansi\xFF\xF0\xFF\xFA\x18\0vt100\xFF\xF0", 20), send,
         true, "ansi"},
        {"a name cut to 40",
         "\xFF\xFB\x18" + Bytes("\xFF\xFA\x18\0", 4) + std::string(60, 'x') + "\xFF\xF0", send,
         true, std::string(40, 'x')},
        {"IAC doubled in a name",
         "\xFF\xFB\x18" + Bytes("\xFF\xFA\x18\0a\xFF\xFF"
                                "b\xFF\xF0",
                                10),
         send, true,
         "a\xFF"
         "b"},
    };
    for (const auto& c : cases) {
        for (std::size_t step : {c.FromClient.size(), std::size_t(1)}) {
            PcTelnetState s;
            PcTelnetStart(s);
            EXPECT_EQ(PcTelnetAskTerminalType(s), "\xFF\xFD\x18") << c.Name;
            std::string data, replies;
            for (std::size_t at = 0; at < c.FromClient.size(); at += step)
                PcTelnetDecode(s, reinterpret_cast<const unsigned char*>(c.FromClient.data()) + at,
                               std::min(step, c.FromClient.size() - at), data, replies);
            EXPECT_EQ(replies, c.Replies) << c.Name << ", pieces of " << step;
            EXPECT_EQ(s.TypeAnswered, c.Answered) << c.Name << ", pieces of " << step;
            EXPECT_EQ(s.TerminalType, c.Type) << c.Name << ", pieces of " << step;
            EXPECT_EQ(data, c.Name == std::string("no answer yet") ? "hello" : "") << c.Name;
        }
    }
    // Not asked, a client's offer of its terminal type is refused, and nothing is asked.
    PcTelnetState s;
    PcTelnetStart(s);
    std::string data, replies;
    std::string offer = "\xFF\xFB\x18" + Bytes("\xFF\xFA\x18\0xterm\xFF\xF0", 11);
    PcTelnetDecode(s, reinterpret_cast<const unsigned char*>(offer.data()), offer.size(), data,
                   replies);
    EXPECT_EQ(replies, "\xFF\xFE\x18");
    EXPECT_FALSE(s.TypeAnswered);
    EXPECT_EQ(s.TerminalType, "");
}

// The probe, as a table of calls: what the line brings at which tick, and the decision.
TEST(TerminalProfile, ProbeDecidesFromTheTerminalTypeOrTheCursorReports) {
    const std::string probe = "\x1b[6n\xC3\xA9\x1b[6n";
    struct Event {
        std::uint32_t Tick;
        std::string Input; // data the caller sent (telnet taken out)
        bool TypeAnswered; // what telnet learnt by then
        std::string Type;
        std::string Sent; // what the step sends
    };
    const struct {
        const char* Name;
        bool Telnet;
        std::string StartSends;
        std::vector<Event> Events;
        PcTerminalProfile Result;
        const char* Reason;
    } cases[] = {
        {"a BBS client's type",
         true,
         "",
         {{1, "", true, "SyncTERM", ""}},
         PcTerminalProfile::Cp437,
         "terminal type SyncTERM"},
        {"a VT terminal's type",
         true,
         "",
         {{1, "", true, "XTERM-256COLOR", ""}},
         PcTerminalProfile::Utf8,
         "terminal type XTERM-256COLOR"},
        {"an unknown type, then a UTF-8 terminal's reports",
         true,
         "",
         {{1, "", true, "dumb", probe},
          {3, "\x1b[5;10R\x1b[5;11R", true, "dumb", "\x1b[5;10H\x1b[K"}},
         PcTerminalProfile::Utf8,
         "terminal type dumb, probe: 1 column"},
        {"type refused, an 8-bit terminal's reports",
         true,
         "",
         {{1, "", true, "", probe},
          {2, "\x1b[1;1R", true, "", ""},
          {3, "\x1b[1;3R", true, "", "\x1b[1;1H\x1b[K"}},
         PcTerminalProfile::Cp437,
         "no terminal type, probe: 2 columns"},
        {"no type in time, no reports",
         true,
         "",
         {{9, "", false, "", ""},
          {10, "", false, "", probe},
          {24, "", false, "", ""},
          {25, "", false, "", "\b\b  \b\b"}},
         PcTerminalProfile::Cp437,
         "no terminal type, no answer to the probe"},
        {"no telnet: the probe at once, reports cut anywhere",
         false,
         probe,
         {{1, "\x1b[2", false, "", ""},
          {2, "4;79R\x1b", false, "", ""},
          {3, "[24;80R", false, "", "\x1b[24;79H\x1b[K"}},
         PcTerminalProfile::Utf8,
         "probe: 1 column"},
        {"keys typed meanwhile are dropped",
         false,
         probe,
         {{1, "y\x1b[3;1Rn\r\x1b[A", false, "", ""},
          {2, "\x1b[3;2R", false, "", "\x1b[3;1H\x1b[K"}},
         PcTerminalProfile::Utf8,
         "probe: 1 column"},
        {"one report only",
         false,
         probe,
         {{1, "\x1b[7;40R", false, "", ""}, {15, "", false, "", "\x1b[7;40H\x1b[K"}},
         PcTerminalProfile::Cp437,
         "no answer to the probe"},
    };
    for (const auto& c : cases) {
        PcTerminalProbe p;
        EXPECT_EQ(PcTerminalProbeStart(p, c.Telnet, 0), c.StartSends) << c.Name;
        for (const Event& e : c.Events) {
            std::string keys;
            PcTerminalProbeInput(p, reinterpret_cast<const unsigned char*>(e.Input.data()),
                                 e.Input.size(), keys);
            EXPECT_EQ(keys, "") << c.Name << " at tick " << e.Tick;
            EXPECT_EQ(PcTerminalProbeStep(p, e.TypeAnswered, e.Type, e.Tick), e.Sent)
                << c.Name << " at tick " << e.Tick;
        }
        EXPECT_EQ(p.Step, PcTerminalProbe::Decided) << c.Name;
        EXPECT_EQ(p.Result, c.Result) << c.Name;
        EXPECT_EQ(p.Reason, c.Reason) << c.Name;
    }
}

TEST(TerminalProfile, ReportsThatComeLateAreTakenOutAndKeysPass) {
    PcTerminalProbe p;
    PcTerminalProbeStart(p, false, 0);
    PcTerminalProbeStep(p, false, "", 100); // no answer in time
    ASSERT_EQ(p.Step, PcTerminalProbe::Decided);
    const std::string typed = "a\x1b[3;10Rb\x1b[A\x1b[3;11Rc\x1b[3;12R";
    std::string keys;
    PcTerminalProbeInput(p, reinterpret_cast<const unsigned char*>(typed.data()), typed.size(),
                         keys);
    // The two reports owed are taken; a cursor key and a third report are the caller's.
    EXPECT_EQ(keys, "ab\x1b[Ac\x1b[3;12R");
    EXPECT_EQ(p.Owed, 0);
}

int FuzzTerminalTranslator(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, TerminalTranslatorReplaysClean) {
    EXPECT_GT(ReplayCorpus("pc/corpus/terminal_translator", FuzzTerminalTranslator), 0);
}
