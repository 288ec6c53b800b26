// Whatever the door writes and whatever a caller's terminal sends, cut into pieces anywhere:
// the translators of the utf8 profile give what they give for the whole, the door's text
// comes out as well-formed UTF-8 that reads back as the same code page 437 bytes, input never
// grows and never holds DEL, an ESC waits no longer than the quiet time, a code page 437
// line's input changes only what ESC begins, and the probe's report filter takes the same out
// of the pieces as out of the whole.
#include "line/transport_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "terminal translator fuzz: %s\n", why);
    std::abort();
}

const unsigned char* Data(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

bool WellFormedUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Piece n of a stream cut by step: 1 to 11 bytes.
std::size_t Piece(std::size_t step, std::size_t n, std::size_t left) {
    return std::min(left, (step * (n % 3 + 1)) % 11 + 1);
}
} // namespace

int FuzzTerminalTranslator(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] % 7 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // Out, whole and in pieces.
    PcUtf8Output whole;
    std::string wholeOut;
    PcUtf8Encode(whole, Data(bytes), bytes.size(), wholeOut);
    PcUtf8Output cut;
    std::string cutOut;
    for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
        std::size_t piece = Piece(step, n, bytes.size() - at);
        PcUtf8Encode(cut, Data(bytes) + at, piece, cutOut);
        at += piece;
    }
    if (cutOut != wholeOut || cut.InPhase != whole.InPhase ||
        cut.FirstParameter != whole.FirstParameter)
        Fail("the pieces encode differently from the whole");

    // The door's text (no controls, no sequences): UTF-8 that reads back as itself.
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) text += c;
    }
    PcUtf8Output textState;
    std::string utf8;
    PcUtf8Encode(textState, Data(text), text.size(), utf8);
    if (!WellFormedUtf8(utf8)) Fail("text is not well-formed UTF-8");
    PcUtf8Input back;
    std::string again;
    PcUtf8Decode(back, Data(utf8), utf8.size(), again, 0);
    if (again != text || back.PendingLength != 0 || back.SequenceLength != 0)
        Fail("text does not read back as itself");

    // In, whole and in pieces, all at once and then the line quiet.
    const std::uint32_t quiet = PcEscapeQuietMs;
    PcUtf8Input in;
    std::string wholeIn;
    PcUtf8Decode(in, Data(bytes), bytes.size(), wholeIn, 0);
    PcUtf8DecodeQuiet(in, quiet, wholeIn);
    PcUtf8Input inCut;
    std::string cutIn;
    for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
        std::size_t piece = Piece(step, n, bytes.size() - at);
        PcUtf8Decode(inCut, Data(bytes) + at, piece, cutIn, 0);
        if (PcUtf8HeldMs(inCut, 0) > static_cast<int>(quiet)) Fail("held beyond the quiet time");
        at += piece;
    }
    PcUtf8DecodeQuiet(inCut, quiet, cutIn);
    if (cutIn != wholeIn) Fail("the pieces decode differently from the whole");
    if (in.SequenceLength != 0 || PcUtf8HeldMs(in, quiet) != -1)
        Fail("something held after the quiet time");
    if (wholeIn.size() > bytes.size()) Fail("more input out than in");
    if (wholeIn.find('\x7F') != std::string::npos) Fail("DEL came through");
    // In pieces that come at any time: never more out than in, nothing held for long.
    PcUtf8Input timed;
    std::string timedIn;
    std::uint32_t now = 0;
    for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
        std::size_t piece = Piece(step, n, bytes.size() - at);
        now += static_cast<std::uint32_t>((step * n * 37) % (2 * quiet));
        if (n % 2) PcUtf8DecodeQuiet(timed, now, timedIn);
        PcUtf8Decode(timed, Data(bytes) + at, piece, timedIn, now);
        at += piece;
    }
    PcUtf8DecodeQuiet(timed, now + quiet, timedIn);
    if (timedIn.size() > bytes.size()) Fail("more timed input out than in");
    if (timed.SequenceLength != 0) Fail("something held after the quiet time");

    // A code page 437 line's input: the pieces as the whole, never more out than in, and
    // bytes without ESC exactly as they came.
    PcUtf8Input cp437;
    std::string wholeCp437;
    PcCp437Decode(cp437, Data(bytes), bytes.size(), wholeCp437, 0);
    PcUtf8DecodeQuiet(cp437, quiet, wholeCp437);
    PcUtf8Input cp437Cut;
    std::string cutCp437;
    for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
        std::size_t piece = Piece(step, n, bytes.size() - at);
        PcCp437Decode(cp437Cut, Data(bytes) + at, piece, cutCp437, 0);
        if (PcUtf8HeldMs(cp437Cut, 0) > static_cast<int>(quiet))
            Fail("code page 437 input held beyond the quiet time");
        at += piece;
    }
    PcUtf8DecodeQuiet(cp437Cut, quiet, cutCp437);
    if (cutCp437 != wholeCp437) Fail("code page 437 pieces decode differently from the whole");
    if (cp437.SequenceLength != 0 || cp437.PendingLength != 0)
        Fail("code page 437 input held after the quiet time");
    if (wholeCp437.size() > bytes.size()) Fail("more code page 437 input out than in");
    if (bytes.find('\x1b') == std::string::npos && wholeCp437 != bytes)
        Fail("code page 437 input without ESC changed");

    // The probe's filter, deciding and decided.
    for (bool decided : {false, true}) {
        PcTerminalProbe a, b;
        PcTerminalProbeStart(a, false, 0);
        PcTerminalProbeStart(b, false, 0);
        if (decided) {
            PcTerminalProbeStep(a, false, "", 1000);
            PcTerminalProbeStep(b, false, "", 1000);
        }
        std::string keysWhole, keysCut;
        PcTerminalProbeInput(a, Data(bytes), bytes.size(), keysWhole);
        for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
            std::size_t piece = Piece(step, n, bytes.size() - at);
            PcTerminalProbeInput(b, Data(bytes) + at, piece, keysCut);
            at += piece;
        }
        if (keysCut != keysWhole || a.Owed != b.Owed || a.Partial != b.Partial)
            Fail("the probe's pieces filter differently from the whole");
        if (!decided && !keysWhole.empty()) Fail("a key passed while the probe decides");
        if (keysWhole.size() > bytes.size()) Fail("more keys out than in");
        if (a.Owed < 0 || a.Owed > 2) Fail("reports owed out of range");
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzTerminalTranslator(data, size);
}
#endif
