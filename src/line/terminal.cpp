// Terminal profiles of a line: the UTF-8 translators both ways, what a terminal-type name
// says, and the probe that decides an ,auto line. Pure: bytes and ticks in, bytes out.
#include "line/line.h"
#include "line/terminal_internal.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {
constexpr unsigned char Esc = 27;

struct Glyph {
    char Bytes[3];
    std::uint8_t Length;
};

// PcCp437ToUtf8 with its lengths, so that a character costs a copy of at most three bytes.
struct GlyphTable {
    Glyph Of[256];
    GlyphTable() {
        for (int c = 0; c < 256; ++c) {
            std::size_t n = std::strlen(PcCp437ToUtf8[c]);
            std::memcpy(Of[c].Bytes, PcCp437ToUtf8[c], n);
            Of[c].Length = static_cast<std::uint8_t>(n);
        }
    }
};
const GlyphTable Glyphs;

// The bytes that go out as they are outside a sequence: printable ASCII and the controls that
// act (ESC, which starts a sequence, is not among them).
struct PlainTable {
    bool Of[256] = {};
    PlainTable() {
        for (int c = 0x20; c < 0x7F; ++c)
            Of[c] = true;
        for (int c : {7, 8, 9, 10, 13})
            Of[c] = true;
    }
};
const PlainTable Plain;

// What each byte outside a sequence becomes on the line, as one word: its bytes (itself when
// plain, else its glyph) in the low three, their count in the top one; ESC, which starts a
// sequence, counts 0.
struct SentTable {
    std::uint32_t Of[256];
    SentTable() {
        for (int c = 0; c < 256; ++c) {
            Glyph g = Glyphs.Of[c];
            if (Plain.Of[c]) g = Glyph{{static_cast<char>(c), 0, 0}, 1};
            if (c == Esc) g.Length = 0;
            unsigned char b[4] = {static_cast<unsigned char>(g.Bytes[0]),
                                  static_cast<unsigned char>(g.Bytes[1]),
                                  static_cast<unsigned char>(g.Bytes[2]), g.Length};
            Of[c] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        }
    }
};
const SentTable Sent;

// The translators of text below all take the bytes up to the first ESC (or all) and put their
// translation into out, which has room for four a byte and sixteen more; the count of bytes
// taken and the end of out come back. The vector one also copies the whole sequences it meets
// that are not clears, so that it stops only at an ESC the caller must walk.
using TextTranslator = std::size_t (*)(const unsigned char* bytes, std::size_t size, char*& out);

// A byte at a time, through the table: for any machine, and the tails of the others.
std::size_t TranslateTextPlain(const unsigned char* bytes, std::size_t size, char*& out) {
    std::size_t i = 0;
    char* to = out;
    for (; i < size; ++i) {
        std::uint32_t word = Sent.Of[bytes[i]];
        if (word >> 24 == 0) break;
        std::memcpy(to, &word, 4); // the top byte is overwritten by the next
        to += word >> 24;
    }
    out = to;
    return i;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, while 32 are left (a gap's copy reads up to 31 ahead): the printable
// ASCII between the others is copied in 16-byte stores, and only the others go through the
// table. The step of the input does not wait on the output's length.
std::size_t TranslateTextSse2(const unsigned char* bytes, std::size_t size, char*& out) {
    std::size_t i = 0;
    char* to = out;
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
    while (i + 32 <= size) {
        const unsigned end = 16u;
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // Signed: bytes from 80h up are below zero, so they fail the first test.
        __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(chunk, below), _mm_cmplt_epi8(chunk, above));
        unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & ((1u << end) - 1);
        // The first two others without a branch on how many there are (the bit at end stands
        // for "none left"), so that text with a box character every few letters does not cost
        // a mispredicted branch per chunk; the rest, if any, one by one.
        unsigned from = 0;
        for (int step = 0; step < 2; ++step) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(others | 1u << end));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + from)));
            to += at - from;
            std::uint32_t word = Sent.Of[bytes[i + at]];
            if (at < end && word >> 24 == 0) { // ESC
                out = to;
                return i + at;
            }
            std::memcpy(to, &word, 4); // the top byte is overwritten by the next
            to += at < end ? word >> 24 : 0;
            from = at < end ? at + 1 : end;
            others &= others - 1;
        }
        while (others != 0) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(others));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + from)));
            to += at - from;
            std::uint32_t word = Sent.Of[bytes[i + at]];
            if (word >> 24 == 0) { // ESC
                out = to;
                return i + at;
            }
            std::memcpy(to, &word, 4);
            to += word >> 24;
            from = at + 1;
            others &= others - 1;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + from)));
        to += end - from;
        i += end;
    }
    std::size_t rest = TranslateTextPlain(bytes + i, size - i, to);
    out = to;
    return i + rest;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define VENDRIX_VECTOR_TEXT 1
// The glyphs of 80h-FFh split by their bytes (0 past a glyph's end), and the bytes below 80h
// that the vector translator leaves to the table (the controls that become glyphs, ESC, DEL),
// each as 128 bytes for one two-register lookup.
struct VectorTables {
    alignas(64) unsigned char GlyphByte[3][128];
    // Of each byte below 80h, what it is to a step: a stop (a byte left to the table of
    // words), ESC, '[', a parameter byte of a sequence (20h-3Fh), a final byte other than J.
    enum : unsigned char { Stops = 1, Escapes = 2, Brackets = 4, Parameters = 8, Finals = 16 };
    alignas(64) unsigned char Kind[128];
    VectorTables() {
        for (int c = 0; c < 128; ++c) {
            const Glyph& g = Glyphs.Of[0x80 + c];
            for (int k = 0; k < 3; ++k)
                GlyphByte[k][c] = k < g.Length ? static_cast<unsigned char>(g.Bytes[k]) : 0;
            Kind[c] = static_cast<unsigned char>(
                (Plain.Of[c] ? 0 : Stops) | (c == Esc ? Escapes : 0) | (c == '[' ? Brackets : 0) |
                (c >= 0x20 && c <= 0x3F ? Parameters : 0) |
                (c >= 0x40 && c <= 0x7E && c != 'J' ? Finals : 0));
        }
    }
};
const VectorTables Vectors;

#define VENDRIX_VBMI2                                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

VENDRIX_VBMI2 inline __m512i Table(const unsigned char* t) {
    return _mm512_load_si512(t);
}

// The first n places of a step.
VENDRIX_VBMI2 inline __mmask64 UpTo(std::size_t n) {
    return n >= 64 ? ~0ULL : _bzhi_u64(~0ULL, static_cast<unsigned>(n));
}

// The bytes of text in a step translated into out: each byte's up to three bytes looked up in
// 128-byte tables at once (a byte below 80h is itself), laid four to a byte, and the empty
// places squeezed out by compression, sixteen bytes of input to a store. Bytes past taken give
// nothing; roomy: out has room for 64 bytes past what each sixteen give.
VENDRIX_VBMI2 __attribute__((always_inline)) inline char* LayStep(__m512i chunk, std::size_t taken,
                                                                  bool roomy, char* to) {
    const __m512i first0 = Table(Vectors.GlyphByte[0]), first1 = Table(Vectors.GlyphByte[0] + 64);
    const __m512i second0 = Table(Vectors.GlyphByte[1]), second1 = Table(Vectors.GlyphByte[1] + 64);
    const __m512i third0 = Table(Vectors.GlyphByte[2]), third1 = Table(Vectors.GlyphByte[2] + 64);
    // Dword d of the lookups' input is dword 4 (d % 4) + d / 4 of the text, so that the
    // unpacks below, which work within 16-byte lanes, lay sixteen bytes of text in order.
    const __m512i transpose =
        _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i text = _mm512_maskz_permutexvar_epi32(0xFFFF, transpose,
                                                        _mm512_maskz_mov_epi8(UpTo(taken), chunk));
    const __mmask64 glyphs = _mm512_movepi8_mask(text);
    const __m512i b0 = _mm512_mask2_permutex2var_epi8(first0, text, glyphs, first1);
    const __m512i b1 = _mm512_maskz_permutex2var_epi8(glyphs, second0, text, second1);
    const __m512i b2 = _mm512_maskz_permutex2var_epi8(glyphs, third0, text, third1);
    const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
    const __m512i low2 = _mm512_unpacklo_epi8(b2, zero), high2 = _mm512_unpackhi_epi8(b2, zero);
    const __m512i laid[4] = {_mm512_unpacklo_epi16(low01, low2), _mm512_unpackhi_epi16(low01, low2),
                             _mm512_unpacklo_epi16(high01, high2),
                             _mm512_unpackhi_epi16(high01, high2)};
    // A byte of text gives at least one byte, and none is 0 (NUL is never laid).
    for (std::size_t q = 0; q * 16 < taken; ++q) {
        const __mmask64 kept = _mm512_test_epi8_mask(laid[q], laid[q]);
        const __m512i packed = _mm512_maskz_compress_epi8(kept, laid[q]);
        const unsigned length = static_cast<unsigned>(_mm_popcnt_u64(kept));
        if (roomy)
            _mm512_storeu_si512(to, packed);
        else
            _mm512_mask_storeu_epi8(to, _bzhi_u64(~0ULL, length), packed);
        to += length;
    }
    return to;
}

// Text translated 64 bytes a step with AVX-512 VBMI and VBMI2. A step whose only stops are
// colour-like sequences (ESC [, parameter bytes 20h-3Fh, a final byte 40h-7Eh other than J)
// ending within it goes whole: those bytes are ASCII, which is itself. Any other step ends
// before its first byte the lookups leave to the table of words (a control, ESC, DEL): a
// control goes through that table, a sequence other than a clear is copied as it is when its
// end is in sight, and any other ESC comes back to the caller. Every load is masked to the
// input, and a store that could pass four bytes a byte of what is left is masked to its length.
VENDRIX_VBMI2 std::size_t TranslateTextVbmi2(const unsigned char* bytes, std::size_t size,
                                             char*& out) {
    const __m512i kind0 = Table(Vectors.Kind), kind1 = Table(Vectors.Kind + 64);
    auto within = [](__m512i v, int low, int high) VENDRIX_VBMI2 {
        return _mm512_cmp_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(low)), _MM_CMPINT_NLT) &
               _mm512_cmp_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(high)), _MM_CMPINT_LE);
    };
    std::size_t i = 0;
    char* to = out;
    while (i < size) {
        const std::size_t left = size - i;
        const __mmask64 loaded = UpTo(left);
        const __m512i chunk = _mm512_maskz_loadu_epi8(loaded, bytes + i);
        const __mmask64 low = ~_mm512_movepi8_mask(chunk) & loaded;
        const __m512i kinds = _mm512_permutex2var_epi8(kind0, chunk, kind1);
        auto of = [low, kinds](unsigned char kind) VENDRIX_VBMI2 {
            return static_cast<std::uint64_t>(
                _mm512_mask_test_epi8_mask(low, kinds, _mm512_set1_epi8(static_cast<char>(kind))));
        };
        const std::uint64_t stops = of(VectorTables::Stops);
        if (left >= 64) {
            const std::uint64_t escapes = of(VectorTables::Escapes);
            const std::uint64_t brackets = of(VectorTables::Brackets);
            const std::uint64_t parameters = of(VectorTables::Parameters);
            const std::uint64_t finals = of(VectorTables::Finals);
            // From each ESC [ the carry runs through the parameter bytes to the byte after.
            const std::uint64_t ends = (parameters + (escapes << 2)) & ~parameters;
            if (stops == escapes && ((escapes << 1) & ~brackets) == 0 && (ends & ~finals) == 0 &&
                _mm_popcnt_u64(ends) == _mm_popcnt_u64(escapes)) {
                to = LayStep(chunk, 64, true, to);
                i += 64;
                continue;
            }
        }
        const std::size_t taken = stops != 0 ? static_cast<std::size_t>(_tzcnt_u64(stops))
                                             : std::min<std::size_t>(left, 64);
        if (taken > 0) to = LayStep(chunk, taken, left >= 64, to);
        i += taken;
        if (i == size) break;
        if (taken == 64) continue;
        const unsigned char c = bytes[i];
        if (c != Esc) {
            std::uint32_t word = Sent.Of[c];
            std::memcpy(to, &word, 4);
            to += word >> 24;
            ++i;
            continue;
        }
        // ESC: a sequence of two bytes, or ESC [ up to its final byte (40h-7Eh) within the
        // next 62, copied as it is; a clear, or one whose end is not in sight, is the caller's.
        if (i + 2 >= size) break;
        if (bytes[i + 1] != '[') {
            std::memcpy(to, bytes + i, 2);
            to += 2;
            i += 2;
            continue;
        }
        const std::size_t after = size - i;
        const __m512i sequence = _mm512_maskz_loadu_epi8(UpTo(after), bytes + i);
        const std::uint64_t sequenceEnds = within(sequence, 0x40, 0x7E) & UpTo(after) & ~0x3ULL;
        if (sequenceEnds == 0) break;
        const std::size_t length = static_cast<std::size_t>(_tzcnt_u64(sequenceEnds)) + 1;
        if (bytes[i + length - 1] == 'J') break;
        // The store may pass the sequence by 64 bytes less its length: within four a byte of
        // what is left when sixteen are.
        if (after >= 16)
            _mm512_storeu_si512(to, sequence);
        else
            _mm512_mask_storeu_epi8(to, UpTo(length), sequence);
        to += length;
        i += length;
    }
    out = to;
    return i;
}
#endif

TextTranslator ChooseTextTranslator();

std::size_t TranslateTextFirst(const unsigned char* bytes, std::size_t size, char*& out) {
    return ChooseTextTranslator()(bytes, size, out);
}

// Chosen once, at the first text translated (or by a test).
TextTranslator TranslateText = TranslateTextFirst;

TextTranslator TranslatorOf(PcUtf8TextPath path) {
    switch (path) {
    case PcUtf8TextPath::Plain:
        return TranslateTextPlain;
    case PcUtf8TextPath::Sse2:
#if defined(__SSE2__)
        return TranslateTextSse2;
#else
        return nullptr;
#endif
    case PcUtf8TextPath::Vbmi2:
#if defined(VENDRIX_VECTOR_TEXT)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
            __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
            __builtin_cpu_supports("popcnt"))
            return TranslateTextVbmi2;
#endif
        return nullptr;
    }
    return nullptr;
}

TextTranslator ChooseTextTranslator() {
    TranslateText = TranslatorOf(PcUtf8BestTextPath());
    return TranslateText;
}

char EncodeBuffer[PcUtf8EncodeRoom];
} // namespace

namespace {
// One byte of a control sequence after ESC [; true at its final byte. The clear is ESC [ 2 J
// (further parameters allowed), with nothing but digits and ';' in it, as the PC's screen
// takes it: at its final byte FirstParameter is 1 or 2.
inline bool SequenceByte(PcUtf8Output& s, unsigned char c) {
    if (c >= 0x40 && c <= 0x7E) return true;
    if (s.FirstParameter == 0) {
        s.FirstParameter = c == '2' ? 1 : 3;
    } else if (s.FirstParameter == 1) {
        s.FirstParameter = c == ';' ? 2 : 3;
    } else if (s.FirstParameter == 2 && c != ';' && (c < '0' || c > '9')) {
        s.FirstParameter = 3;
    }
    return false;
}

} // namespace

// A door's progress lines and prompts are such texts. The state needs no walk through their
// sequences: every byte from 40h to 7Eh but '[' leaves a sequence or stays outside one, so
// only what follows the last of them is walked. Unsure, and false, when there is no such
// byte, or a J follows '[' and digits or stands at the start (it may end a clear).
bool PcUtf8Unchanged(PcUtf8Output& s, const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    bool anyJ = false;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F),
                  letterJ = _mm_set1_epi8('J');
    __m128i js = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(c, below), _mm_cmplt_epi8(c, above));
        js = _mm_or_si128(js, _mm_cmpeq_epi8(c, letterJ));
        if (_mm_movemask_epi8(printable) == 0xFFFF) continue;
        __m128i controls = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(7)), _mm_cmpeq_epi8(c, _mm_set1_epi8(8))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(9)),
                                      _mm_cmpeq_epi8(c, _mm_set1_epi8(10))),
                         _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(13)),
                                      _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(Esc))))));
        if (_mm_movemask_epi8(_mm_or_si128(printable, controls)) != 0xFFFF) return false;
    }
    anyJ = _mm_movemask_epi8(js) != 0;
#endif
    for (; i < size; ++i) {
        unsigned char c = bytes[i];
        if (!Plain.Of[c] && c != Esc) return false;
        anyJ |= c == 'J';
    }
    std::size_t settled = size; // just past the last byte that leaves a sequence
    while (settled > 0 &&
           !(bytes[settled - 1] >= 0x40 && bytes[settled - 1] <= 0x7E && bytes[settled - 1] != '['))
        --settled;
    if (settled == 0) return false; // none
    if (anyJ) {
        for (std::size_t j = 0; j < size; ++j) {
            if (bytes[j] != 'J') continue;
            std::size_t k = j;
            while (k > 0 && ((bytes[k - 1] >= '0' && bytes[k - 1] <= '9') || bytes[k - 1] == ';'))
                --k;
            if (k == 0 || bytes[k - 1] == '[') return false; // may end a clear
        }
    }
    PcUtf8Output after;
    for (std::size_t k = settled; k < size; ++k) {
        unsigned char c = bytes[k];
        if (after.InPhase == PcUtf8Output::Text) {
            if (c == Esc) after.InPhase = PcUtf8Output::Escape;
        } else if (after.InPhase == PcUtf8Output::Escape) {
            after.InPhase = c == '[' ? PcUtf8Output::Sequence : PcUtf8Output::Text;
            after.FirstParameter = 0;
        } else if (SequenceByte(after, c)) {
            after.InPhase = PcUtf8Output::Text;
            after.FirstParameter = 0;
        }
    }
    s = after;
    return true;
}

std::size_t PcUtf8EncodeStepInto(PcUtf8Output& s, const unsigned char* bytes, std::size_t step,
                                 char* out) {
    char* to = out;
    std::size_t i = 0;
    while (i < step) {
        if (s.InPhase == PcUtf8Output::Text) {
            i += TranslateText(bytes + i, step - i, to);
            if (i == step) break;
            s.InPhase = PcUtf8Output::Escape;
            *to++ = static_cast<char>(Esc);
            ++i;
            continue;
        }
        if (s.InPhase == PcUtf8Output::Escape) {
            unsigned char c = bytes[i++];
            *to++ = static_cast<char>(c);
            s.InPhase = c == '[' ? PcUtf8Output::Sequence : PcUtf8Output::Text;
            s.FirstParameter = 0;
            continue;
        }
        // In a control sequence, up to its final byte.
        while (i < step) {
            unsigned char c = bytes[i++];
            *to++ = static_cast<char>(c);
            if (SequenceByte(s, c)) {
                if (c == 'J' && (s.FirstParameter == 1 || s.FirstParameter == 2)) {
                    std::memcpy(to, "\x1b[H", 3);
                    to += 3;
                }
                s.InPhase = PcUtf8Output::Text;
                s.FirstParameter = 0; // outside a sequence it is always 0
                break;
            }
        }
    }
    return static_cast<std::size_t>(to - out);
}

PcUtf8TextPath PcUtf8BestTextPath() {
    for (PcUtf8TextPath path : {PcUtf8TextPath::Vbmi2, PcUtf8TextPath::Sse2})
        if (TranslatorOf(path) != nullptr) return path;
    return PcUtf8TextPath::Plain;
}

bool PcUtf8UseTextPath(PcUtf8TextPath path) {
    TextTranslator chosen = TranslatorOf(path);
    if (chosen == nullptr) return false;
    TranslateText = chosen;
    return true;
}

void PcUtf8Encode(PcUtf8Output& s, const unsigned char* bytes, std::size_t size, std::string& out) {
    if (PcUtf8Unchanged(s, bytes, size)) {
        out.append(reinterpret_cast<const char*>(bytes), size);
        return;
    }
    while (size > 0) {
        const std::size_t step = std::min(size, PcUtf8EncodeStep);
        out.append(EncodeBuffer, PcUtf8EncodeStepInto(s, bytes, step, EncodeBuffer));
        bytes += step;
        size -= step;
    }
}

namespace {
// Keys whose sequences stand for characters: the VT100 keypad in application mode (a
// terminal left in it by an earlier program still sends these for its digits and Enter).
// Cursor keys, Home, End, Insert, Delete, PgUp, PgDn and the function keys, plain or with
// modifiers, are not here and are dropped: the input lines have no cursor to move, and
// Backspace in place of left-arrow or Delete would take away text the caller meant to keep.
struct SequenceKey {
    const char* Bytes;
    char Key;
};
constexpr SequenceKey SequenceKeys[] = {
    {"\x1bOM", '\r'}, {"\x1bOX", '='}, {"\x1bOj", '*'}, {"\x1bOk", '+'}, {"\x1bOl", ','},
    {"\x1bOm", '-'},  {"\x1bOn", '.'}, {"\x1bOo", '/'}, {"\x1bOp", '0'}, {"\x1bOq", '1'},
    {"\x1bOr", '2'},  {"\x1bOs", '3'}, {"\x1bOt", '4'}, {"\x1bOu", '5'}, {"\x1bOv", '6'},
    {"\x1bOw", '7'},  {"\x1bOx", '8'}, {"\x1bOy", '9'},
};

void FinishSequence(PcUtf8Input& s, std::string& data) {
    for (const SequenceKey& k : SequenceKeys)
        if (std::strlen(k.Bytes) == s.SequenceLength &&
            std::memcmp(k.Bytes, s.Sequence, s.SequenceLength) == 0)
            data += k.Key;
    s.SequenceLength = 0;
}

// Where a byte leaves a sequence being read.
enum class SequenceStep { Continue, Finish, Break };

SequenceStep NextInSequence(const PcUtf8Input& s, unsigned char b) {
    if (s.SequenceLength == 1)
        return b == '[' || b == 'O' ? SequenceStep::Continue : SequenceStep::Break;
    // The Linux console's F1-F5: ESC [ [ and a letter.
    if (s.SequenceLength == 2 && s.Sequence[1] == '[' && b == '[') return SequenceStep::Continue;
    bool linuxKey = s.SequenceLength == 3 && s.Sequence[2] == '[' && s.Sequence[1] == '[';
    if (b >= 0x40 && b <= 0x7E) return SequenceStep::Finish;
    if (b >= 0x20 && b <= 0x3F && !linuxKey) return SequenceStep::Continue; // parameters
    return SequenceStep::Break;
}

// utf8: the bytes outside sequences are UTF-8 (else code page 437, which passes as it is).
void DecodeByte(PcUtf8Input& s, unsigned char b, std::string& data, std::uint32_t now, bool utf8) {
    PcUtf8DecodeQuiet(s, now, data); // a byte after a quiet time is no part of a sequence
    if (s.SequenceLength > 0) {
        SequenceStep step = NextInSequence(s, b);
        if (step == SequenceStep::Break) {
            if (s.SequenceLength == 1) data += static_cast<char>(Esc); // Escape, then a key
            s.SequenceLength = 0;
        } else {
            s.Sequence[s.SequenceLength++] = b;
            s.SequenceMs = now;
            if (step == SequenceStep::Finish)
                FinishSequence(s, data);
            else if (s.SequenceLength == PcKeySequenceLimit)
                s.SequenceLength = 0; // no key's sequence is this long
            return;
        }
    }
    if (s.PendingLength == 0 && b == Esc) {
        s.Sequence[0] = b;
        s.SequenceLength = 1;
        s.SequenceMs = now;
        return;
    }
    if (!utf8) {
        data += static_cast<char>(b);
        return;
    }
    if (s.PendingLength == 0 && b < 0x80) {
        data += static_cast<char>(b == 0x7F ? 8 : b);
        return;
    }
    s.Pending[s.PendingLength++] = b;
    std::string bytes(reinterpret_cast<const char*>(s.Pending), s.PendingLength);
    PcKeyDecoderResult r = PcDecodeUtf8Key(bytes, false);
    if (r.Consumed == 0) return; // the character is still arriving
    if (r.Key != 0xFFFF) data += static_cast<char>(r.Key);
    // Bytes after a broken character start afresh.
    std::size_t consumed = static_cast<std::size_t>(r.Consumed);
    s.PendingLength = 0;
    for (std::size_t i = consumed; i < bytes.size(); ++i)
        DecodeByte(s, static_cast<unsigned char>(bytes[i]), data, now, true);
}
} // namespace

void PcUtf8Decode(PcUtf8Input& s, const unsigned char* bytes, std::size_t size, std::string& data,
                  std::uint32_t nowMs) {
    for (std::size_t i = 0; i < size; ++i)
        DecodeByte(s, bytes[i], data, nowMs, true);
}

void PcCp437Decode(PcUtf8Input& s, const unsigned char* bytes, std::size_t size, std::string& data,
                   std::uint32_t nowMs) {
    for (std::size_t i = 0; i < size; ++i)
        DecodeByte(s, bytes[i], data, nowMs, false);
}

int PcUtf8HeldMs(const PcUtf8Input& s, std::uint32_t nowMs) {
    if (s.SequenceLength == 0) return -1;
    std::uint32_t quiet = nowMs - s.SequenceMs;
    return quiet >= PcEscapeQuietMs ? 0 : static_cast<int>(PcEscapeQuietMs - quiet);
}

void PcUtf8DecodeQuiet(PcUtf8Input& s, std::uint32_t nowMs, std::string& data) {
    if (PcUtf8HeldMs(s, nowMs) != 0) return;
    if (s.SequenceLength == 1) data += static_cast<char>(Esc);
    s.SequenceLength = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}
} // namespace

namespace {
// What a terminal-type name says, first match wins. Names that terminals of many kinds send
// (a BBS client, an xterm and a hardware terminal may all say "ansi" or "vt100") say nothing:
// the probe decides. Names only BBS clients send mean code page 437; the emulators of today,
// UTF-8.
struct TypeClass {
    const char* Name;
    bool Prefix; // the name starts so, else it is exactly so
    PcTerminalKind Kind;
};
constexpr TypeClass TypeClasses[] = {
    {"ansi", false, PcTerminalKind::Unknown},
    {"vt", true, PcTerminalKind::Unknown},
    {"dumb", false, PcTerminalKind::Unknown},
    {"unknown", false, PcTerminalKind::Unknown},
    {"network-virtual-terminal", false, PcTerminalKind::Unknown},
    {"ansi-bbs", true, PcTerminalKind::AnsiBbs},
    {"ansi.sys", true, PcTerminalKind::AnsiBbs},
    {"pcansi", true, PcTerminalKind::AnsiBbs},
    {"pc-ansi", true, PcTerminalKind::AnsiBbs},
    {"syncterm", true, PcTerminalKind::AnsiBbs},
    {"cterm", true, PcTerminalKind::AnsiBbs},
    {"netrunner", true, PcTerminalKind::AnsiBbs},
    {"mtelnet", true, PcTerminalKind::AnsiBbs},
    {"xterm", true, PcTerminalKind::VtUtf8},
    {"linux", true, PcTerminalKind::VtUtf8},
    {"screen", true, PcTerminalKind::VtUtf8},
    {"tmux", true, PcTerminalKind::VtUtf8},
    {"putty", true, PcTerminalKind::VtUtf8},
    {"rxvt", true, PcTerminalKind::VtUtf8},
    {"konsole", true, PcTerminalKind::VtUtf8},
    {"gnome", true, PcTerminalKind::VtUtf8},
    {"alacritty", true, PcTerminalKind::VtUtf8},
    {"foot", true, PcTerminalKind::VtUtf8},
    {"kitty", true, PcTerminalKind::VtUtf8},
    {"wezterm", true, PcTerminalKind::VtUtf8},
    {"iterm", true, PcTerminalKind::VtUtf8},
};
} // namespace

PcTerminalKind PcTerminalKindOfType(const std::string& type) {
    std::string name = type;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const TypeClass& t : TypeClasses)
        if (t.Prefix ? StartsWith(name, t.Name) : name == t.Name) return t.Kind;
    return PcTerminalKind::Unknown;
}

PcTerminalKind PcTerminalKindOfCharset(const std::string& charset) {
    std::string name = charset;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "UTF-8" || name == "UTF8") return PcTerminalKind::VtUtf8;
    if (name == "IBM437" || name == "CP437" || name == "437") return PcTerminalKind::AnsiBbs;
    return PcTerminalKind::Unknown;
}

std::string PcTerminalProfileOfName(const std::string& name) {
    PcTerminalKind kind = PcTerminalKindOfType(name);
    return kind == PcTerminalKind::AnsiBbs ? "cp437" : kind == PcTerminalKind::VtUtf8 ? "utf8" : "";
}

std::string PcTerminalWindowNote(int columns, int rows) {
    if (columns <= 0 || rows <= 0 || (columns >= 80 && rows >= 25)) return std::string();
    return "This shop needs a window of 80 x 25; yours is " + std::to_string(columns) + " x " +
           std::to_string(rows) + ".\r\n";
}

// ---------------------------------------------------------------------------------------------

namespace {
// A report, ESC [ row ; column R: 2 when text is one, 1 when it may become one, 0 otherwise.
int ReportMatch(const std::string& text, int& row, int& column) {
    if (text.empty() || static_cast<unsigned char>(text[0]) != Esc) return 0;
    if (text.size() == 1) return 1;
    if (text[1] != '[') return 0;
    int numbers[2] = {0, 0}, which = 0, digits = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 4) return 0;
            numbers[which] = numbers[which] * 10 + (c - '0');
        } else if (c == ';' && which == 0 && digits > 0) {
            which = 1;
            digits = 0;
        } else if (c == 'R' && which == 1 && digits > 0 && i + 1 == text.size()) {
            row = numbers[0];
            column = numbers[1];
            return 2;
        } else {
            return 0;
        }
    }
    return 1;
}

// ESC[6n, é (two bytes, one character), ESC[6n.
const char ProbeBytes[] = "\x1b[6n\xc3\xa9\x1b[6n";

std::string SendProbe(PcTerminalProbe& p, std::uint32_t now) {
    p.Step = PcTerminalProbe::Probing;
    p.Since = now;
    p.Owed = 2;
    p.Reports = 0;
    return ProbeBytes;
}

void Decide(PcTerminalProbe& p, PcTerminalProfile profile, const std::string& reason) {
    p.Step = PcTerminalProbe::Decided;
    p.Result = profile;
    p.Reason = reason;
}

void TakeReport(PcTerminalProbe& p, int row, int column) {
    if (p.Owed > 0) --p.Owed;
    if (p.Step != PcTerminalProbe::Probing || p.Reports >= 2) return;
    if (p.Reports == 0) p.Row = row;
    p.Columns[p.Reports++] = column;
}
} // namespace

std::string PcTerminalProbeStart(PcTerminalProbe& p, bool telnet, std::uint32_t now) {
    p = PcTerminalProbe();
    if (!telnet) return SendProbe(p, now);
    p.Step = PcTerminalProbe::AskingType;
    p.Since = now;
    return std::string();
}

void PcTerminalProbeInput(PcTerminalProbe& p, const unsigned char* bytes, std::size_t size,
                          std::string& keys) {
    bool deciding = p.Step != PcTerminalProbe::Decided;
    std::string again; // bytes that turned out to be no report, to look at once more
    for (std::size_t i = 0; i < size || !again.empty();) {
        unsigned char b;
        if (!again.empty()) {
            b = static_cast<unsigned char>(again[0]);
            again.erase(0, 1);
        } else {
            b = bytes[i++];
        }
        if (p.Owed > 0 && (!p.Partial.empty() || b == Esc)) {
            p.Partial += static_cast<char>(b);
            int row = 0, column = 0;
            int match = ReportMatch(p.Partial, row, column);
            if (match == 2) {
                TakeReport(p, row, column);
                p.Partial.clear();
            } else if (match == 0) {
                // Not a report: its first byte is a key, the rest is looked at again.
                if (!deciding) keys += p.Partial[0];
                again = p.Partial.substr(1) + again;
                p.Partial.clear();
            }
            continue;
        }
        if (!deciding) keys += static_cast<char>(b);
    }
}

std::string PcTerminalProbeStep(PcTerminalProbe& p, bool typeAnswered, const std::string& type,
                                std::uint32_t now) {
    PcTerminalAnswers answers;
    answers.Heard = true;
    answers.Complete = typeAnswered;
    answers.Type = type;
    return PcTerminalProbeStep(p, answers, now);
}

std::string PcTerminalProbeStep(PcTerminalProbe& p, const PcTerminalAnswers& answers,
                                std::uint32_t now) {
    std::uint32_t waited = now - p.Since;
    if (p.Step == PcTerminalProbe::AskingType) {
        PcTerminalKind charset = PcTerminalKindOfCharset(answers.Charset);
        if (charset != PcTerminalKind::Unknown) {
            Decide(p,
                   charset == PcTerminalKind::VtUtf8 ? PcTerminalProfile::Utf8
                                                     : PcTerminalProfile::Cp437,
                   "character set " + answers.Charset);
            return std::string();
        }
        bool silent = !answers.Heard && waited > PcTelnetFirstSilenceTicks;
        if (!answers.Complete && !silent && waited <= PcTerminalTypeWaitTicks) return std::string();
        const std::string& type = answers.Type;
        if (!type.empty()) {
            PcTerminalKind kind = PcTerminalKindOfType(type);
            if (kind == PcTerminalKind::AnsiBbs) {
                Decide(p, PcTerminalProfile::Cp437, "terminal type " + type);
                return std::string();
            }
            if (kind == PcTerminalKind::VtUtf8) {
                Decide(p, PcTerminalProfile::Utf8, "terminal type " + type);
                return std::string();
            }
            p.Reason = "terminal type " + type + ", ";
            return SendProbe(p, now);
        }
        p.Reason = "no terminal type, ";
        return SendProbe(p, now);
    }
    if (p.Step != PcTerminalProbe::Probing) return std::string();
    if (p.Reports == 2) {
        int advance = p.Columns[1] - p.Columns[0];
        if (advance == 1)
            Decide(p, PcTerminalProfile::Utf8, p.Reason + "probe: 1 column");
        else
            Decide(p, PcTerminalProfile::Cp437,
                   p.Reason + "probe: " + std::to_string(advance) + " columns");
        return "\x1b[" + std::to_string(p.Row) + ";" + std::to_string(p.Columns[0]) + "H\x1b[K";
    }
    if (waited > PcProbeWaitTicks) {
        Decide(p, PcTerminalProfile::Cp437, p.Reason + "no answer to the probe");
        if (p.Reports == 1)
            return "\x1b[" + std::to_string(p.Row) + ";" + std::to_string(p.Columns[0]) + "H\x1b[K";
        return "\b\b  \b\b"; // the character as an 8-bit terminal shows it
    }
    return std::string();
}
