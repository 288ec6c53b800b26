// Terminal profiles of a line: the settings, the UTF-8 translators both ways (whole and cut
// anywhere), the terminal-type classes, telnet's terminal-type exchange, and the probe that
// decides an ,auto line.
#include "door_harness.h"
#include "line/transport_internal.h"
#include "pc/pc.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
std::string Encode(PcUtf8Output& state, const std::string& bytes) {
    std::string out;
    PcUtf8Encode(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return out;
}

std::string Decode(PcUtf8Input& state, const std::string& bytes, std::uint32_t nowMs = 0) {
    std::string out;
    PcUtf8Decode(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
                 nowMs);
    return out;
}

// What is left once the line has been quiet long enough.
std::string Quiet(PcUtf8Input& state, std::uint32_t nowMs = 1000) {
    std::string out;
    PcUtf8DecodeQuiet(state, nowMs, out);
    EXPECT_EQ(PcUtf8HeldMs(state, nowMs), -1);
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

namespace {
// The output translation one byte at a time, straight from its description: the fast one
// must give the same bytes for any text.
std::string ReferenceEncode(const std::string& bytes) {
    enum { Text, Escape, Sequence } phase = Text;
    int first = 0; // 0 nothing yet, 1 "2" so far, 2 "2;" and more, 3 anything else
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (phase == Text) {
            bool plain =
                (c >= 0x20 && c < 0x7F) || c == 7 || c == 8 || c == 9 || c == 10 || c == 13;
            if (c == 27) phase = Escape;
            out += plain || c == 27 ? std::string(1, ch) : std::string(PcCp437ToUtf8[c]);
            continue;
        }
        out += ch;
        if (phase == Escape) {
            phase = c == '[' ? Sequence : Text;
            first = 0;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (c == 'J' && (first == 1 || first == 2)) out += "\x1b[H";
            phase = Text;
        } else if (first == 0) {
            first = c == '2' ? 1 : 3;
        } else if (first == 1) {
            first = c == ';' ? 2 : 3;
        } else if (first == 2 && c != ';' && (c < '0' || c > '9')) {
            first = 3;
        }
    }
    return out;
}
} // namespace

// Each way of translating text that this machine has, against the reference, whole and cut.
struct TextPathCase {
    PcUtf8TextPath Path;
    const char* Name;
};
void PrintTo(const TextPathCase& c, std::ostream* os) {
    *os << c.Name;
}

class TerminalProfileTextPath : public ::testing::TestWithParam<TextPathCase> {
  protected:
    void SetUp() override {
        if (!PcUtf8UseTextPath(GetParam().Path))
            GTEST_SKIP() << "this machine has no " << GetParam().Name << " translation";
    }
    void TearDown() override { PcUtf8UseTextPath(PcUtf8BestTextPath()); }
};

std::string Repeated(const std::string& piece, std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += piece;
    text.resize(size);
    return text;
}

TEST_P(TerminalProfileTextPath, OutputMatchesTheByteByByteTranslation) {
    std::vector<std::string> texts;
    // Every byte at every place of a 16, 32 and 64-byte step and of the two after it, between
    // plain letters and between box characters.
    for (int c = 0; c < 256; ++c)
        for (std::size_t at = 0; at < 132; ++at)
            for (char around : {'a', '\xCD'}) {
                std::string text(140, around);
                text[at] = static_cast<char>(c);
                texts.push_back(text);
            }
    // Glyphs only, and glyphs with letters, of every length up to past two 64-byte steps (the
    // end of the input at every place of a step).
    std::string glyphs, mixed;
    for (int n = 0; n < 200; ++n) {
        glyphs += static_cast<char>(0x80 + (n * 37) % 128);
        mixed +=
            n % 3 == 0 ? static_cast<char>(0x80 + (n * 53) % 128) : static_cast<char>('A' + n % 26);
    }
    for (std::size_t size = 0; size <= 200; ++size) {
        texts.push_back(glyphs.substr(0, size));
        texts.push_back(mixed.substr(0, size));
    }
    // Sequences (a colour, a clear, ESC and one byte, one unfinished, one longer than a step)
    // and controls at every place among glyphs, and the input ending inside them.
    const std::string inserts[] = {"\x1b[0;1;31m",
                                   "\x1b[2J",
                                   "\x1b[2;0J",
                                   "\x1b"
                                   "7",
                                   "\x1b\x1b[m",
                                   "\x1b[" + std::string(70, '1') + "m",
                                   "\x1b[\xBA\xCD"
                                   "1m",
                                   "\x01\x1b[1",
                                   "\x7F\x0C\x1B"};
    for (const std::string& insert : inserts)
        for (std::size_t at = 0; at < 132; ++at) {
            std::string text = Repeated(at % 2 == 0 ? glyphs : mixed, 140);
            text.insert(at, insert);
            texts.push_back(text);
            texts.push_back(text.substr(0, at + insert.size()));
            texts.push_back(text.substr(0, at + insert.size() - 1));
        }
    // Long mixed texts: screens with colours, clears and box characters, and random bytes
    // dense with ESC, across the 4 KiB steps of the translation.
    std::string screen;
    for (int line = 0; screen.size() < 20000; ++line) {
        screen += "\x1b[0;1;3" + std::to_string(line % 8) + "m\xBA ";
        for (int i = 0; i < 74; ++i)
            screen += static_cast<char>(i % 9 == 0 ? 0xCD : 'A' + (line + i) % 26);
        screen += line % 50 == 0 ? "\x1b[2J\r\n" : "\xBA\r\n";
    }
    texts.push_back(screen);
    std::uint32_t seed = 12345;
    for (int n = 0; n < 20; ++n) {
        std::string text;
        for (int i = 0; i < 9000; ++i) {
            seed = seed * 1103515245u + 12345u;
            unsigned r = seed >> 16;
            text += r % 13 == 0   ? '\x1b'
                    : r % 17 == 0 ? '['
                    : r % 19 == 0 ? 'J'
                                  : static_cast<char>(r);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        PcUtf8Output state;
        const std::string expected = ReferenceEncode(text);
        ASSERT_EQ(Encode(state, text), expected) << Escaped(text);
        // Cut at a 4 KiB step and just off it, or a short text at every place.
        std::vector<std::size_t> cuts = {4095, 4096, 4097};
        if (text.size() < 300 && text.find('\x1b') != std::string::npos)
            for (std::size_t cut = 1; cut < text.size(); ++cut)
                cuts.push_back(cut);
        for (std::size_t cut : cuts) {
            if (cut >= text.size()) continue;
            PcUtf8Output pieces;
            std::string out = Encode(pieces, text.substr(0, cut));
            out += Encode(pieces, text.substr(cut));
            ASSERT_EQ(out, expected) << "cut at " << cut << ": " << Escaped(text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachWay, TerminalProfileTextPath,
                         ::testing::Values(TextPathCase{PcUtf8TextPath::Plain, "byte-at-a-time"},
                                           TextPathCase{PcUtf8TextPath::Sse2, "SSE2"},
                                           TextPathCase{PcUtf8TextPath::Vbmi2, "AVX-512 VBMI2"}),
                         [](const ::testing::TestParamInfo<TextPathCase>& info) {
                             return std::string(info.index == 0   ? "Plain"
                                                : info.index == 1 ? "Sse2"
                                                                  : "Vbmi2");
                         });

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
        // The keys of a VT terminal, taken whole.
        {"cursor keys", "a\x1b[Db\x1b[A\x1b[B\x1b[C", "ab"},
        {"editing keys", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~x", "x"},
        {"cursor keys in application mode", "\x1bOA\x1bOD\x1bOH\x1bOFx", "x"},
        {"F1 to F12",
         "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~"
         "\x1b[24~",
         ""},
        {"the Linux console's F1 to F5", "\x1b[[A\x1b[[B\x1b[[E1", "1"},
        {"keys with modifiers", "\x1b[1;5C\x1b[1;2P\x1b[3;5~\x1bO5Pz", "z"},
        {"a mouse report", "\x1b[<0;12;5Mz", "z"},
        {"the keypad in application mode", "\x1bOq\x1bOy\x1bOn\x1bOm\x1bOM", "19.-\r"},
        {"Escape alone, once the line is quiet", "\x1b", "\x1b"},
        {"Escape, then a key", "\x1bx", "\x1bx"},
        {"Escape twice", "\x1b\x1b", "\x1b\x1b"},
        {"Escape, then a letter in UTF-8", "\x1b\xC3\xA9", "\x1b\x82"},
        {"a broken character, then a key", "\xC3\x1b[Ax", "x"},
        // Sequences that never finish do not take what comes after them.
        {"unfinished when the line goes quiet", "ab\x1b[1;5", "ab"},
        {"ESC O unfinished", "\x1bO", ""},
        {"cut by CR", "\x1b[12\r", "\r"},
        {"cut by DEL", "\x1b[1\x7F", "\b"},
        {"cut by a new sequence", "\x1b[1\x1b[Ax", "x"},
        {"cut by UTF-8", "\x1bO\xC3\xA9", "\x82"},
        {"longer than any key's: dropped up to the limit",
         "\x1b[" + std::string(PcKeySequenceLimit - 2, '1') + "2;3m", "2;3m"},
    };
    for (const auto& c : cases) {
        PcUtf8Input whole;
        std::string out = Decode(whole, c.In);
        out += Quiet(whole);
        EXPECT_EQ(out, c.Out) << c.Name << ": " << Escaped(out);
        for (std::size_t cut = 1; cut < c.In.size(); ++cut) {
            PcUtf8Input pieces;
            std::string out = Decode(pieces, c.In.substr(0, cut));
            out += Decode(pieces, c.In.substr(cut));
            out += Quiet(pieces);
            EXPECT_EQ(out, c.Out) << c.Name << ", cut at " << cut << ": " << Escaped(out);
        }
    }
}

// A code page 437 line: the same keys' sequences taken whole, every other byte as it came.
TEST(TerminalProfile, Cp437InputKeepsItsBytesAndTakesKeysWhole) {
    std::string everyOther;
    for (int b = 0; b < 256; ++b)
        if (b != 0x1b) everyOther += static_cast<char>(b);
    const struct {
        const char* Name;
        std::string In;
        std::string Out;
    } cases[] = {
        {"every byte but ESC", everyOther, everyOther},
        {"DEL stays DEL", "ab\x7F", "ab\x7F"},
        {"code page 437 letters", "caf\x82 \xC3\xA9", "caf\x82 \xC3\xA9"},
        {"a search with cursor and function keys", "A\x1b[D\x1b[3~\x1bOP!", "A!"},
        {"editing keys", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[2~\x1b[5~\x1b[6~x", "x"},
        {"F1 to F12",
         "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~"
         "\x1b[24~",
         ""},
        {"the Linux console's F1", "\x1b[[A1", "1"},
        {"keys with modifiers", "\x1b[1;5C\x1b[3;5~z", "z"},
        {"the keypad in application mode", "\x1bOq\x1bOM", "1\r"},
        {"Escape alone, once the line is quiet", "\x1b", "\x1b"},
        {"Escape, then a key", "\x1bx", "\x1bx"},
        {"Escape twice", "\x1b\x1b", "\x1b\x1b"},
        {"Escape, then a code page 437 letter", "\x1b\x82", "\x1b\x82"},
        {"cut by CR", "\x1b[12\r", "\r"},
        {"cut by a code page 437 letter", "\x1bO\x82", "\x82"},
        {"longer than any key's: dropped up to the limit",
         "\x1b[" + std::string(PcKeySequenceLimit - 2, '1') + "2;3m", "2;3m"},
    };
    auto decode = [](PcUtf8Input& state, const std::string& bytes) {
        std::string out;
        PcCp437Decode(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      out, 0);
        return out;
    };
    for (const auto& c : cases) {
        PcUtf8Input whole;
        std::string out = decode(whole, c.In);
        out += Quiet(whole);
        EXPECT_EQ(out, c.Out) << c.Name << ": " << Escaped(out);
        for (std::size_t cut = 1; cut < c.In.size(); ++cut) {
            PcUtf8Input pieces;
            std::string out = decode(pieces, c.In.substr(0, cut));
            out += decode(pieces, c.In.substr(cut));
            out += Quiet(pieces);
            EXPECT_EQ(out, c.Out) << c.Name << ", cut at " << cut << ": " << Escaped(out);
        }
    }
}

// When the bytes come: an ESC waits for what follows it until the line has been quiet for a
// while; the wait counts from a sequence's last byte.
TEST(TerminalProfile, EscapeWaitsForAQuietLine) {
    struct Event {
        std::uint32_t Ms;
        const char* Bytes; // nullptr: the line layer's look while nothing comes
        const char* Out;
        int HeldMs; // after the event
    };
    const std::uint32_t q = PcEscapeQuietMs;
    const struct {
        const char* Name;
        std::vector<Event> Events;
    } cases[] = {
        {"Escape: held until the quiet time, then released",
         {{0, "\x1b", "", int(q)}, {q - 1, nullptr, "", 1}, {q, nullptr, "\x1b", -1}}},
        {"a cursor key in two reads within the quiet time",
         {{0, "\x1b", "", int(q)}, {q - 1, "[D", "", -1}}},
        {"a long key in reads each within the quiet time",
         {{0, "x\x1b[1", "x", int(q)}, {q - 1, ";5", "", int(q)}, {2 * q - 2, "C", "", -1}}},
        {"Escape, then keys after the quiet time (no look between)",
         {{0, "\x1b", "", int(q)}, {q + 10, "[D", "\x1b[D", -1}}},
        {"an unfinished sequence dropped at the quiet time",
         {{0, "\x1b[", "", int(q)}, {q, nullptr, "", -1}, {q + 5, "A", "A", -1}}},
        {"the clock wraps",
         {{0xFFFFFFF0u, "\x1b", "", int(q)},
          {q - 0x11, nullptr, "", 1},
          {q - 0x10, nullptr, "\x1b", -1}}},
    };
    for (const auto& c : cases) {
        PcUtf8Input s;
        for (const Event& e : c.Events) {
            std::string out;
            if (e.Bytes)
                out = Decode(s, e.Bytes, e.Ms);
            else
                PcUtf8DecodeQuiet(s, e.Ms, out);
            EXPECT_EQ(out, e.Out) << c.Name << " at " << e.Ms << " ms: " << Escaped(out);
            EXPECT_EQ(PcUtf8HeldMs(s, e.Ms), e.HeldMs) << c.Name << " at " << e.Ms << " ms";
        }
    }
}

TEST(TerminalProfile, TerminalTypesByKind) {
    const struct {
        const char* Type;
        PcTerminalKind Kind;
    } cases[] = {
        {"SyncTERM", PcTerminalKind::AnsiBbs},
        {"ansi-bbs", PcTerminalKind::AnsiBbs},
        {"PCANSI", PcTerminalKind::AnsiBbs},
        {"NetRunner", PcTerminalKind::AnsiBbs},
        {"XTERM-256COLOR", PcTerminalKind::VtUtf8},
        {"xterm", PcTerminalKind::VtUtf8},
        {"linux", PcTerminalKind::VtUtf8},
        {"screen.xterm-256color", PcTerminalKind::VtUtf8},
        {"tmux-256color", PcTerminalKind::VtUtf8},
        {"putty", PcTerminalKind::VtUtf8},
        {"rxvt-unicode", PcTerminalKind::VtUtf8},
        {"dumb", PcTerminalKind::Unknown},
        // Names that terminals of every kind send: the probe decides.
        {"ANSI", PcTerminalKind::Unknown},
        {"ansi", PcTerminalKind::Unknown},
        {"VT100", PcTerminalKind::Unknown},
        {"vt102", PcTerminalKind::Unknown},
        {"UNKNOWN", PcTerminalKind::Unknown},
        {"NETWORK-VIRTUAL-TERMINAL", PcTerminalKind::Unknown},
        {"cterm", PcTerminalKind::AnsiBbs},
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

// The window (NAWS) and the character set (CHARSET), asked in one round with the type: each
// client's answer, whole and a byte at a time.
TEST(TerminalProfile, TelnetLearnsTheWindowAndTheCharacterSet) {
    const std::string request = std::string("\xFF\xFA\x2A\x01;UTF-8;IBM437;CP437\xFF\xF0");
    const struct {
        const char* Name;
        std::string FromClient;
        std::string Replies;
        bool Answered; // both
        int Columns, Rows;
        std::string Charset;
    } cases[] = {
        {"60 x 24, UTF-8 accepted",
         "\xFF\xFB\x1F\xFF\xFD\x2A" + Bytes("\xFF\xFA\x1F\0\x3C\0\x18\xFF\xF0", 9) +
             "\xFF\xFA\x2A\x02UTF-8\xFF\xF0",
         request, true, 60, 24, "UTF-8"},
        {"a width of 255 doubled, cp437 accepted",
         "\xFF\xFB\x1F\xFF\xFD\x2A" + Bytes("\xFF\xFA\x1F\x01\xFF\xFF\0\x32\xFF\xF0", 10) +
             "\xFF\xFA\x2A\x02IBM437\xFF\xF0",
         request, true, 511, 50, "IBM437"},
        {"both refused", "\xFF\xFC\x1F\xFF\xFE\x2A", "", true, 0, 0, ""},
        {"the sets rejected", "\xFF\xFC\x1F\xFF\xFD\x2A\xFF\xFA\x2A\x03\xFF\xF0", request, true, 0,
         0, ""},
        {"a window report of the wrong length is no window",
         "\xFF\xFB\x1F\xFF\xFE\x2A" + Bytes("\xFF\xFA\x1F\0\x3C\0\xFF\xF0", 8), "", false, 0, 0,
         ""},
        {"the client's own request is no answer",
         "\xFF\xFC\x1F\xFF\xFD\x2A\xFF\xFA\x2A\x01;UTF-8\xFF\xF0", request, false, 0, 0, ""},
        {"a set name cut to 40",
         "\xFF\xFC\x1F\xFF\xFD\x2A\xFF\xFA\x2A\x02" + std::string(60, 'u') + "\xFF\xF0", request,
         true, 0, 0, std::string(40, 'u')},
    };
    for (const auto& c : cases) {
        for (std::size_t step : {c.FromClient.size(), std::size_t(1)}) {
            PcTelnetState s;
            PcTelnetStart(s);
            EXPECT_EQ(PcTelnetAskWindowAndCharset(s), "\xFF\xFD\x1F\xFF\xFB\x2A") << c.Name;
            std::string data, replies;
            for (std::size_t at = 0; at < c.FromClient.size(); at += step)
                PcTelnetDecode(s, reinterpret_cast<const unsigned char*>(c.FromClient.data()) + at,
                               std::min(step, c.FromClient.size() - at), data, replies);
            EXPECT_EQ(Escaped(replies), Escaped(c.Replies)) << c.Name << ", pieces of " << step;
            EXPECT_EQ(PcTelnetAllAnswered(s), c.Answered) << c.Name << ", pieces of " << step;
            EXPECT_EQ(s.Columns, c.Columns) << c.Name;
            EXPECT_EQ(s.Rows, c.Rows) << c.Name;
            EXPECT_EQ(s.Charset, c.Charset) << c.Name;
            EXPECT_EQ(data, "") << c.Name;
        }
    }
    EXPECT_EQ(PcTerminalWindowNote(60, 24),
              "This shop needs a window of 80 x 25; yours is 60 x 24.\r\n");
    EXPECT_NE(PcTerminalWindowNote(80, 24), "");
    for (auto size : {std::pair{80, 25}, std::pair{132, 50}, std::pair{0, 0}})
        EXPECT_EQ(PcTerminalWindowNote(size.first, size.second), "") << size.first;
}

// What one program learnt of the client goes to the next as a setting's text: a stranger's
// names come out as letters, digits and a few marks, bounded, and the one taking it asks
// nothing more and accepts nothing that is not of that form.
TEST(TerminalProfile, WhatWasLearntOfTheTerminalPassesOnCleaned) {
    const struct {
        const char* Name;
        std::string Type, Charset;
        int Columns, Rows;
        std::string Text;
    } told[] = {
        {"all told", "xterm-256color", "UTF-8", 60, 24,
         "type=xterm-256color charset=UTF-8 window=60x24"},
        {"nothing told", "", "", 0, 0, "type= charset= window=0x0"},
        {"control codes, spaces and = dropped", "xt\x1b[2J erm=1\r\n",
         "IBM\xff"
         "437",
         0, 0, "type=xt2Jerm1 charset=IBM437 window=0x0"},
        {"a window past any screen", "ansi", "", 65535, 70000,
         "type=ansi charset= window=9999x9999"},
    };
    for (const auto& c : told) {
        PcTelnetState from;
        from.TerminalType = c.Type;
        from.Charset = c.Charset;
        from.Columns = c.Columns;
        from.Rows = c.Rows;
        EXPECT_EQ(PcTelnetLearnt(from), c.Text) << c.Name;
        PcTelnetState to;
        PcTelnetStart(to);
        ASSERT_TRUE(PcTelnetTakeLearnt(to, c.Text)) << c.Name;
        EXPECT_TRUE(PcTelnetAllAnswered(to)) << c.Name;
        EXPECT_EQ(PcTelnetLearnt(to), c.Text) << c.Name;
        // Nothing is asked again of a client asked already.
        EXPECT_EQ(PcTelnetAskTerminalType(to) + PcTelnetAskWindowAndCharset(to), "") << c.Name;
    }
    for (const std::string& bad : std::vector<std::string>{
             "", "type=xterm", "type=x charset= window=80", "type=x charset= window=80x",
             "type=x charset= window=12345x1", "type=x charset= window=-1x5",
             "type=x charset= window=80x25 " + std::string(200, 'a')}) {
        PcTelnetState to;
        PcTelnetStart(to);
        EXPECT_FALSE(PcTelnetTakeLearnt(to, bad)) << bad;
        EXPECT_FALSE(to.TypeAsked) << bad;
    }
    // A window the client reports later, once agreed to, is still read.
    PcTelnetState to;
    PcTelnetStart(to);
    ASSERT_TRUE(PcTelnetTakeLearnt(to, "type=xterm charset= window=80x25"));
    const std::string report = Bytes("\xFF\xFA\x1F\0\x84\0\x32\xFF\xF0", 9);
    std::string data, replies;
    PcTelnetDecode(to, reinterpret_cast<const unsigned char*>(report.data()), report.size(), data,
                   replies);
    EXPECT_EQ(to.Columns, 132);
    EXPECT_EQ(to.Rows, 50);
    EXPECT_EQ(replies, "");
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
          {20, "", false, "", ""},
          {21, "", false, "", "\b\b  \b\b"}},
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

// What a telnet client says of its character set decides before its name; a client that has
// sent no telnet command by the first silence is probed at once.
TEST(TerminalProfile, CharsetThenNameThenProbe) {
    const std::string probe = "\x1b[6n\xC3\xA9\x1b[6n";
    const struct {
        const char* Name;
        std::uint32_t Tick;
        PcTerminalAnswers Answers;
        std::string Sent;
        PcTerminalProbe::Phase Step;
        PcTerminalProfile Result;
        const char* Reason;
    } cases[] = {
        {"UTF-8 accepted, no name yet",
         1,
         {true, false, "", "UTF-8"},
         "",
         PcTerminalProbe::Decided,
         PcTerminalProfile::Utf8,
         "character set UTF-8"},
        {"IBM437 accepted by an xterm",
         1,
         {true, true, "xterm", "IBM437"},
         "",
         PcTerminalProbe::Decided,
         PcTerminalProfile::Cp437,
         "character set IBM437"},
        {"cp437 in another spelling",
         1,
         {true, true, "", "cp437"},
         "",
         PcTerminalProbe::Decided,
         PcTerminalProfile::Cp437,
         "character set cp437"},
        {"rejected, the name decides",
         1,
         {true, true, "xterm", ""},
         "",
         PcTerminalProbe::Decided,
         PcTerminalProfile::Utf8,
         "terminal type xterm"},
        {"an unknown set, the name decides",
         1,
         {true, true, "SyncTERM", "KOI8-R"},
         "",
         PcTerminalProbe::Decided,
         PcTerminalProfile::Cp437,
         "terminal type SyncTERM"},
        {"a name, the rest still coming",
         3,
         {true, false, "xterm", ""},
         "",
         PcTerminalProbe::AskingType,
         PcTerminalProfile::Cp437,
         ""},
        {"a name, the rest never came",
         10,
         {true, false, "xterm", ""},
         "",
         PcTerminalProbe::Decided,
         PcTerminalProfile::Utf8,
         "terminal type xterm"},
        {"nothing heard yet",
         4,
         {false, false, "", ""},
         "",
         PcTerminalProbe::AskingType,
         PcTerminalProfile::Cp437,
         ""},
        {"nothing heard by the first silence",
         5,
         {false, false, "", ""},
         probe,
         PcTerminalProbe::Probing,
         PcTerminalProfile::Cp437,
         "no terminal type, "},
        {"heard, answers still coming",
         5,
         {true, false, "", ""},
         "",
         PcTerminalProbe::AskingType,
         PcTerminalProfile::Cp437,
         ""},
    };
    for (const auto& c : cases) {
        PcTerminalProbe p;
        PcTerminalProbeStart(p, true, 0);
        EXPECT_EQ(PcTerminalProbeStep(p, c.Answers, c.Tick), c.Sent) << c.Name;
        EXPECT_EQ(p.Step, c.Step) << c.Name;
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
    EXPECT_GT(ReplayCorpus("line/corpus/terminal_translator", FuzzTerminalTranslator), 0);
}
