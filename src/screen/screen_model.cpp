// The PC's text screen: cells, attributes and the cursor as ANSI.SYS keeps them, and the
// drawing of that screen on a terminal with absolute cursor moves, whatever the terminal's own
// rules for the last column.
#include "pc/pc.h"
#include "screen/screen_internal.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// The SGR state; the attribute byte (Pen) is made from it as ANSI.SYS makes it.
struct SgrPen {
    int Foreground = 7, Background = 0;
    bool Bright = false, Blink = false, Reverse = false, Concealed = false;
    std::uint8_t Pen = PcScreenBlankAttribute;
};

// Rows are a ring, so that scrolling a line (once for every line of a long listing) moves no
// cells: logical row r is Cells[(Top + r) % rows].
struct ScreenState {
    std::uint8_t Glyph[PcScreenRows][PcScreenColumns];
    std::uint8_t Attribute[PcScreenRows][PcScreenColumns];
    int Top = 0;
    int Row = 0, Column = 0;
    int SavedRow = 0, SavedColumn = 0;
    SgrPen Sgr;
    enum { Normal, Escape, Csi } State = Normal;
    char Params[64];
    std::size_t ParamLength = 0;
    bool ParamsClean = true; // only digits and ';' (anything else: the sequence is dropped)
    std::uint64_t Changes = 0;
};
ScreenState Screen;

// The last colour sequences that began with a reset and the pens they left: such a sequence
// leaves the same pen whatever came before, and the door sends a few of them over and over.
struct SgrMemo {
    char Params[64];
    std::size_t Length = 0;
    std::uint64_t Head = 0; // the first eight bytes of the parameters (zeros past the end)
    bool Valid = false;
    SgrPen Sgr;
};
constexpr int SgrMemoSize = 8;
SgrMemo SgrMemos[SgrMemoSize];
int NextSgrMemo = 0; // the slot the next new sequence takes

// A text that places the cursor itself and only writes cells, without scrolling, clearing or
// depending on the colour before it (the search progress, sent once a record): its cell writes
// and the state it leaves are kept, and the same text again, or one that differs only in the
// characters it shows, is put into the cells from them. A short text that moves the cursor
// only along its row (a progress of dots) is kept the same way, its columns counted from where
// it starts; it is put in from them where it stays within the row without stopping at an edge.
struct RewriteMemo {
    std::size_t Size = 0;
    char Bytes[512];
    unsigned char Kept[512]; // FFh where a byte must be the same, 0 at a character shown
    // Runs of characters shown side by side in one row and colour.
    struct Run {
        std::uint16_t Offset, Length;
        std::int16_t Column;
        std::uint8_t Row, Attribute;
    };
    Run Runs[512];
    std::size_t RunCount = 0;
    bool Relative = false;            // columns from the cursor's, in the cursor's row
    int MinColumn = 0, MaxColumn = 0; // of a relative one: how far the cursor goes either way
    int Row = 0, Column = 0;
    SgrPen Sgr;
};
constexpr int RewriteMemoSize = 8;
RewriteMemo RewriteMemos[RewriteMemoSize];
int NextRewriteMemo = 0;
int LastRewriteMemo = 0; // the one that served last

int Physical(int row) {
    return (Screen.Top + row) % PcScreenRows;
}

void BlankRow(int row, int from) {
    int p = Physical(row);
    std::memset(&Screen.Glyph[p][from], ' ', static_cast<std::size_t>(PcScreenColumns - from));
    std::memset(&Screen.Attribute[p][from], Screen.Sgr.Pen,
                static_cast<std::size_t>(PcScreenColumns - from));
}

void LineFeed() {
    if (Screen.Row < PcScreenRows - 1) {
        ++Screen.Row;
        return;
    }
    Screen.Top = (Screen.Top + 1) % PcScreenRows;
    BlankRow(PcScreenRows - 1, 0);
}

void PutGlyph(unsigned char c) {
    int p = Physical(Screen.Row);
    Screen.Glyph[p][Screen.Column] = c;
    Screen.Attribute[p][Screen.Column] = Screen.Sgr.Pen;
    if (++Screen.Column >= PcScreenColumns) { // the PC wraps at once
        Screen.Column = 0;
        LineFeed();
    }
}

void MakePen() {
    int fg = Screen.Sgr.Foreground, bg = Screen.Sgr.Background;
    if (Screen.Sgr.Reverse) std::swap(fg, bg);
    if (Screen.Sgr.Concealed) fg = bg;
    Screen.Sgr.Pen = static_cast<std::uint8_t>(fg | (Screen.Sgr.Bright ? 0x08 : 0) | (bg << 4) |
                                               (Screen.Sgr.Blink ? 0x80 : 0));
}

// The parameters of the open sequence as numbers; an empty one is -1.
int Parameters(int* values, int max) {
    int count = 0, value = -1;
    for (std::size_t i = 0; i <= Screen.ParamLength; ++i) {
        char c = i < Screen.ParamLength ? Screen.Params[i] : ';';
        if (c == ';') {
            if (count < max) values[count++] = value;
            value = -1;
        } else {
            value = std::min(100000, std::max(0, value) * 10 + (c - '0'));
        }
    }
    return count;
}

void SelectGraphicRendition(const int* values, int count) {
    for (int i = 0; i < count; ++i) {
        int v = values[i] < 0 ? 0 : values[i];
        if (v == 0) {
            Screen.Sgr.Foreground = 7;
            Screen.Sgr.Background = 0;
            Screen.Sgr.Bright = Screen.Sgr.Blink = Screen.Sgr.Reverse = Screen.Sgr.Concealed =
                false;
        } else if (v == 1) {
            Screen.Sgr.Bright = true;
        } else if (v == 5) {
            Screen.Sgr.Blink = true;
        } else if (v == 7) {
            Screen.Sgr.Reverse = true;
        } else if (v == 8) {
            Screen.Sgr.Concealed = true;
        } else if (v >= 30 && v <= 37) {
            Screen.Sgr.Foreground = v - 30;
        } else if (v >= 40 && v <= 47) {
            Screen.Sgr.Background = v - 40;
        }
    }
    MakePen();
}

// The first eight bytes of the open sequence's parameters, zeros past their end.
std::uint64_t ParamsHead() {
    std::uint64_t head = 0;
    std::memcpy(&head, Screen.Params, std::min<std::size_t>(Screen.ParamLength, 8));
    return head;
}

// Most sequences are told apart by their length and first eight bytes alone.
bool SameParams(const SgrMemo& memo, std::uint64_t head) {
    if (!memo.Valid || memo.Length != Screen.ParamLength || memo.Head != head) return false;
    for (std::size_t i = 8; i < Screen.ParamLength; ++i)
        if (memo.Params[i] != Screen.Params[i]) return false;
    return true;
}

bool RecallSgr() {
    const SgrMemo* found = nullptr;
    std::uint64_t head = ParamsHead();
    for (const SgrMemo& memo : SgrMemos)
        if (SameParams(memo, head)) {
            found = &memo;
            break;
        }
    if (!found) return false;
    const SgrMemo& memo = *found;
    Screen.Sgr = memo.Sgr;
    return true;
}

void RememberSgr(int first) {
    if (first > 0) return; // only after a reset first (0 or empty) is the pen its own
    SgrMemo& memo = SgrMemos[NextSgrMemo];
    NextSgrMemo = (NextSgrMemo + 1) % SgrMemoSize;
    memo.Valid = true;
    std::memcpy(memo.Params, Screen.Params, Screen.ParamLength);
    memo.Length = Screen.ParamLength;
    memo.Head = ParamsHead();
    memo.Sgr = Screen.Sgr;
}

// Runs the sequence that final ends; true for a clear.
bool ControlSequence(unsigned char final) {
    if (!Screen.ParamsClean) return false;
    if (final == 'm' && RecallSgr()) return false;
    int values[16];
    int count = Parameters(values, 16);
    int first = values[0];
    int n = std::max(1, first);
    switch (final) {
    case 'H':
    case 'f':
        Screen.Row = std::clamp(first, 1, PcScreenRows) - 1;
        Screen.Column = std::clamp(count > 1 ? values[1] : 1, 1, PcScreenColumns) - 1;
        break;
    case 'A':
        Screen.Row = std::max(0, Screen.Row - n);
        break;
    case 'B':
        Screen.Row = std::min(PcScreenRows - 1, Screen.Row + n);
        break;
    case 'C':
        Screen.Column = std::min(PcScreenColumns - 1, Screen.Column + n);
        break;
    case 'D':
        Screen.Column = std::max(0, Screen.Column - n);
        break;
    case 's':
        Screen.SavedRow = Screen.Row;
        Screen.SavedColumn = Screen.Column;
        break;
    case 'u':
        Screen.Row = Screen.SavedRow;
        Screen.Column = Screen.SavedColumn;
        break;
    case 'J':
        if (first == 2) {
            for (int r = 0; r < PcScreenRows; ++r)
                BlankRow(r, 0);
            Screen.Row = Screen.Column = 0;
            return true;
        }
        break;
    case 'K':
        BlankRow(Screen.Row, Screen.Column);
        break;
    case 'm':
        SelectGraphicRendition(values, count);
        RememberSgr(first);
        break;
    default:
        break;
    }
    return false;
}
} // namespace

void PcScreenReset() {
    Screen = ScreenState();
    for (SgrMemo& memo : SgrMemos)
        memo = SgrMemo();
    NextSgrMemo = 0;
    for (RewriteMemo& memo : RewriteMemos)
        memo.Size = 0;
    NextRewriteMemo = 0;
    LastRewriteMemo = 0;
    std::memset(Screen.Glyph, ' ', sizeof Screen.Glyph);
    std::memset(Screen.Attribute, PcScreenBlankAttribute, sizeof Screen.Attribute);
}

bool PcScreenFeedByte(unsigned char c) {
    ++Screen.Changes;
    switch (Screen.State) {
    case ScreenState::Normal:
        switch (c) {
        case 27:
            Screen.State = ScreenState::Escape;
            break;
        case 13:
            Screen.Column = 0;
            break;
        case 10:
            LineFeed();
            break;
        case 8:
            if (Screen.Column > 0) --Screen.Column;
            break;
        case 7:
            break;
        case 9:
            Screen.Column = std::min(PcScreenColumns - 1, (Screen.Column / 8 + 1) * 8);
            break;
        default:
            PutGlyph(c);
            break;
        }
        return false;
    case ScreenState::Escape:
        if (c == '[') {
            Screen.State = ScreenState::Csi;
            Screen.ParamLength = 0;
            Screen.ParamsClean = true;
        } else {
            Screen.State = ScreenState::Normal;
        }
        return false;
    case ScreenState::Csi:
        if (c < 0x40 || c > 0x7E) {
            if (Screen.ParamLength < sizeof Screen.Params)
                Screen.Params[Screen.ParamLength++] = static_cast<char>(c);
            else
                Screen.ParamsClean = false;
            if (c != ';' && (c < '0' || c > '9')) Screen.ParamsClean = false;
            return false;
        }
        Screen.State = ScreenState::Normal;
        return ControlSequence(c);
    }
    return false;
}

void PcScreenFeedText(const char* text, std::size_t size) {
    ++Screen.Changes;
    while (size > 0) {
        std::size_t room = static_cast<std::size_t>(PcScreenColumns - Screen.Column);
        std::size_t n = std::min(room, size);
        int p = Physical(Screen.Row);
        std::memcpy(&Screen.Glyph[p][Screen.Column], text, n);
        std::memset(&Screen.Attribute[p][Screen.Column], Screen.Sgr.Pen, n);
        Screen.Column += static_cast<int>(n);
        if (Screen.Column >= PcScreenColumns) {
            Screen.Column = 0;
            LineFeed();
        }
        text += n;
        size -= n;
    }
}

namespace {
// A byte that the screen shows as a character (code page 437 has one for every byte but the
// controls that move the cursor or start a sequence).
bool IsGlyph(unsigned char c) {
    return c >= 0x20 || !(c == 27 || c == 13 || c == 10 || c == 8 || c == 7 || c == 9);
}

// Where a run of bytes from 20h up (text, box characters) that goes on at from ends, or
// near it: many bytes are tested at once, the last few of a run one by one by the caller.
std::size_t ShownRunEnd(const char* bytes, std::size_t from, std::size_t size) {
    std::size_t end = from;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F);
    for (; end + 16 <= size; end += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + end));
        // A byte below 20h is its own minimum with 1Fh.
        int controls = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chunk, below), chunk));
        if (controls != 0) return end + static_cast<std::size_t>(__builtin_ctz(controls));
    }
#endif
    for (std::uint64_t word; end + 8 <= size; end += 8) {
        std::memcpy(&word, bytes + end, 8);
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        if ((word - ones * 0x20) & ~word & (ones * 0x80)) break;
    }
    return end;
}

// The length of the control sequence at bytes, ESC [ digits and ';' and its final byte, when
// it is there whole and fits the parameter buffer and no sequence is open; else 0.
std::size_t WholeSequence(const char* bytes, std::size_t size) {
    if (Screen.State != ScreenState::Normal || size < 3 || bytes[0] != 27 || bytes[1] != '[')
        return 0;
    std::size_t limit = std::min(size, sizeof Screen.Params + 3);
    for (std::size_t j = 2; j < limit; ++j) {
        auto c = static_cast<unsigned char>(bytes[j]);
        if ((c >= '0' && c <= '9') || c == ';') continue;
        return c >= 0x40 && c <= 0x7E ? j + 1 : 0;
    }
    return 0;
}
} // namespace

namespace {

enum class Rewrite { No, Yes, NotHere };

// Whether the text is the memo's (Yes), is it but cannot be put in at the cursor (NotHere).
// Whether the eight bytes at at are the memo's, or differ only in characters shown.
bool SameWord(const RewriteMemo& memo, const char* bytes, std::size_t at) {
    std::uint64_t a, b, kept;
    std::memcpy(&a, bytes + at, 8);
    std::memcpy(&b, memo.Bytes + at, 8);
    std::memcpy(&kept, memo.Kept + at, 8);
    if ((a ^ b) & kept) return false;
    // A character that changed must still be one.
    if (a != b)
        for (std::size_t j = at; j < at + 8; ++j)
            if (bytes[j] != memo.Bytes[j] && !IsGlyph(static_cast<unsigned char>(bytes[j])))
                return false;
    return true;
}

Rewrite RewriteApplies(const RewriteMemo& memo, const char* bytes, std::size_t size) {
    if (memo.Size != size || size < 8) return Rewrite::No;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8)
        if (!SameWord(memo, bytes, i)) return Rewrite::No;
    // The last few bytes as the last eight.
    if (i < size && !SameWord(memo, bytes, size - 8)) return Rewrite::No;
    if (memo.Relative && (Screen.Column + memo.MinColumn < 0 ||
                          Screen.Column + memo.MaxColumn > PcScreenColumns - 1))
        return Rewrite::NotHere;
    return Rewrite::Yes;
}

void ApplyRewrite(const RewriteMemo& memo, const char* bytes) {
    ++Screen.Changes;
    const std::size_t runs = memo.RunCount;
    const int top = Screen.Top;
    const int row = memo.Relative ? Screen.Row : 0, column = memo.Relative ? Screen.Column : 0;
    for (std::size_t r = 0; r < runs; ++r) {
        const RewriteMemo::Run& run = memo.Runs[r];
        int p = (top + row + run.Row) % PcScreenRows;
        std::memcpy(&Screen.Glyph[p][column + run.Column], bytes + run.Offset, run.Length);
        std::memset(&Screen.Attribute[p][column + run.Column], run.Attribute, run.Length);
    }
    Screen.Row = row + memo.Row;
    Screen.Column = column + memo.Column;
    Screen.Sgr = memo.Sgr;
}

// The walk of LearnRewrite through a text: where the cursor would stand, and whether the text
// is still one whose effect is its own.
struct RewriteWalk {
    RewriteMemo& Memo;
    const bool Relative;
    bool Placed; // the cursor's place is known (a relative text: known to be column 0)
    bool Colored = false;
    bool Own = true;
    int Row = 0, Column = 0, MinColumn = 0, MaxColumn = 0;
};

// A whole sequence of the text, ending in one of "HfABCDm": moves the walk's cursor or sets
// the pen, by the screen's own code.
void WalkSequence(RewriteWalk& walk, const char* sequence, std::size_t n) {
    const unsigned char final = static_cast<unsigned char>(sequence[n - 1]);
    Screen.ParamLength = n - 3;
    std::memcpy(Screen.Params, sequence + 2, Screen.ParamLength);
    int values[16];
    int count = Parameters(values, 16);
    int first = values[0];
    int step = std::max(1, first);
    int& row = walk.Row;
    int& column = walk.Column;
    if (walk.Relative && final != 'm' && final != 'C' && final != 'D') {
        walk.Own = false;
    } else if (walk.Relative && final != 'm') {
        column += final == 'C' ? step : -step;
    } else if (final == 'H' || final == 'f') {
        row = std::clamp(first, 1, PcScreenRows) - 1;
        column = std::clamp(count > 1 ? values[1] : 1, 1, PcScreenColumns) - 1;
        walk.Placed = true;
    } else if (final == 'm') {
        walk.Own = first <= 0 || walk.Colored; // a reset first: the colour before does not matter
        if (walk.Own) {
            SelectGraphicRendition(values, count);
            walk.Colored = true;
        }
    } else if (!walk.Placed) {
        walk.Own = false;
    } else if (final == 'A') {
        row = std::max(0, row - step);
    } else if (final == 'B') {
        row = std::min(PcScreenRows - 1, row + step);
    } else if (final == 'C') {
        column = std::min(PcScreenColumns - 1, column + step);
    } else {
        column = std::max(0, column - step);
    }
}

// Byte i of the text, not the start of a sequence: a control that moves the cursor, or a
// character shown, which joins the run it continues or starts one.
void WalkByte(RewriteWalk& walk, unsigned char c, std::size_t i) {
    RewriteMemo& memo = walk.Memo;
    int& row = walk.Row;
    int& column = walk.Column;
    memo.Kept[i] = 0xFF;
    if (walk.Relative && (c == 13 || c == 10)) {
        walk.Own = false;
    } else if (walk.Relative && c == 8) {
        --column;
    } else if (c == 13) {
        column = 0;
    } else if (c == 10) {
        walk.Own = walk.Placed && row < PcScreenRows - 1; // no scrolling
        ++row;
    } else if (c == 8) {
        walk.Own = walk.Placed;
        if (column > 0) --column;
    } else if (c == 7) {
    } else if (!IsGlyph(c)) {
        walk.Own = false; // a tab
    } else {
        walk.Own = walk.Placed && walk.Colored;
        memo.Kept[i] = 0;
        RewriteMemo::Run* last = memo.RunCount > 0 ? &memo.Runs[memo.RunCount - 1] : nullptr;
        if (last && last->Offset + last->Length == i && last->Row == row &&
            last->Column + last->Length == column && last->Attribute == Screen.Sgr.Pen)
            ++last->Length;
        else
            memo.Runs[memo.RunCount++] = {static_cast<std::uint16_t>(i), 1,
                                          static_cast<std::int16_t>(column),
                                          static_cast<std::uint8_t>(row), Screen.Sgr.Pen};
        if (++column >= PcScreenColumns && !walk.Relative) {
            column = 0;
            walk.Own = walk.Own && row < PcScreenRows - 1;
            ++row;
        }
    }
}

// Walks the whole text, or up to where it stops being one whose effect is its own.
void WalkText(RewriteWalk& walk, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; walk.Own && i < size;) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 27) {
            std::size_t n = WholeSequence(bytes + i, size - i);
            unsigned char final = n > 0 ? static_cast<unsigned char>(bytes[i + n - 1]) : 0;
            walk.Own = n > 0 && std::strchr("HfABCDm", final) != nullptr;
            if (!walk.Own) break;
            std::memset(walk.Memo.Kept + i, 0xFF, n);
            WalkSequence(walk, bytes + i, n);
            i += n;
        } else {
            WalkByte(walk, c, i);
            ++i;
        }
        walk.MinColumn = std::min(walk.MinColumn, walk.Column);
        walk.MaxColumn = std::max(walk.MaxColumn, walk.Column);
    }
    // A relative one moves at most a row's width: its columns fit in a byte's range.
    walk.Own = walk.Own && walk.Colored && walk.MaxColumn - walk.MinColumn < PcScreenColumns;
}

// Follows the text as the screen would, from no known colour and no known cursor (relative:
// from column 0 of row 0 with room on both sides), into memo; false when the text is not one
// whose effect is its own. In steps: the screen's colour state put aside, the walk, the memo
// kept, the colour state put back.
bool LearnRewrite(const char* bytes, std::size_t size, RewriteMemo& memo, bool relative) {
    if (size > sizeof memo.Bytes || size < 8) return false;
    memo.Size = 0;
    memo.RunCount = 0;
    const SgrPen saved = Screen.Sgr;
    const std::size_t paramLength = Screen.ParamLength;
    char params[sizeof Screen.Params];
    std::memcpy(params, Screen.Params, sizeof params);

    RewriteWalk walk{memo, relative, relative};
    WalkText(walk, bytes, size);
    if (walk.Own) {
        std::memcpy(memo.Bytes, bytes, size);
        memo.Size = size;
        memo.Relative = relative;
        memo.MinColumn = walk.MinColumn;
        memo.MaxColumn = walk.MaxColumn;
        memo.Row = walk.Row;
        memo.Column = walk.Column;
        memo.Sgr = Screen.Sgr;
    }

    Screen.Sgr = saved;
    Screen.ParamLength = paramLength;
    std::memcpy(Screen.Params, params, sizeof params);
    return walk.Own;
}

// Whether a text may be one of those: one that begins with a cursor placement, or a short one
// (relative).
bool MayBeRewrite(const char* bytes, std::size_t size, bool& relative) {
    if (Screen.State != ScreenState::Normal || size > sizeof RewriteMemo::Bytes) return false;
    std::size_t n = WholeSequence(bytes, size);
    relative = !(n > 0 && (bytes[n - 1] == 'H' || bytes[n - 1] == 'f'));
    return !relative || size <= 64;
}

std::size_t FeedAny(const char* bytes, std::size_t size, bool* cleared);
} // namespace

std::size_t PcScreenFeed(const char* bytes, std::size_t size, bool* cleared) {
    bool relative = false;
    if (!MayBeRewrite(bytes, size, relative)) return FeedAny(bytes, size, cleared);
    *cleared = false;
    // Such texts come round in turn (the spinner's steps) or one comes again and again (the
    // dots): the one after the last is tried first, then the last.
    for (int k = 0; k < RewriteMemoSize; ++k) {
        int slot = (LastRewriteMemo + (k == 0 ? 1 : k == 1 ? 0 : k)) % RewriteMemoSize;
        Rewrite fit = RewriteApplies(RewriteMemos[slot], bytes, size);
        if (fit == Rewrite::NotHere) return FeedAny(bytes, size, cleared);
        if (fit == Rewrite::Yes) {
            ApplyRewrite(RewriteMemos[slot], bytes);
            LastRewriteMemo = slot;
            return size;
        }
    }
    RewriteMemo& memo = RewriteMemos[NextRewriteMemo];
    if (LearnRewrite(bytes, size, memo, relative))
        NextRewriteMemo = (NextRewriteMemo + 1) % RewriteMemoSize;
    return FeedAny(bytes, size, cleared);
}

namespace {
// The length of the whole colour sequence (ESC [ digits and ';' m) at esc, else 0; resets is
// whether its first parameter is empty or zeros, so that the pen it leaves does not depend on
// the one before.
std::size_t ColourAt(const char* esc, std::size_t left, bool& resets) {
#if defined(__SSE2__)
    if (left >= 18 && esc[1] == '[') {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(esc + 2));
        __m128i digit = _mm_cmpeq_epi8(
            _mm_min_epu8(_mm_max_epu8(chunk, _mm_set1_epi8('0')), _mm_set1_epi8('9')), chunk);
        auto digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
        auto params = digits | static_cast<unsigned>(
                                   _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(';'))));
        if (unsigned ends = ~params & 0xFFFFu; ends != 0) {
            auto k = static_cast<unsigned>(__builtin_ctz(ends));
            auto first = static_cast<unsigned>(__builtin_ctz(~digits)); // the first ';' or final
            unsigned before = (1u << first) - 1;
            auto zeros =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('0'))));
            resets = (zeros & before) == before;
            return esc[2 + k] == 'm' ? k + 3 : 0;
        }
    }
#endif
    std::size_t n = WholeSequence(esc, left);
    if (n == 0 || esc[n - 1] != 'm') return 0;
    resets = true;
    for (std::size_t j = 2; j < n - 1 && esc[j] != ';'; ++j)
        resets = resets && esc[j] == '0';
    return n;
}

// Bit i set where byte i of the 64 at bytes is ESC.
std::uint64_t EscapesIn64(const char* bytes) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(27)))))
                << (16 * part);
    }
#else
    for (int i = 0; i < 64; ++i)
        mask |= static_cast<std::uint64_t>(bytes[i] == 27) << i;
#endif
    return mask;
}

// Runs the whole colour sequences at or after from and before to.
void RunColours(const char* bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 27) continue;
        std::size_t n = WholeSequence(bytes + i, to - i);
        Screen.ParamLength = n - 3;
        std::memcpy(Screen.Params, bytes + i + 2, Screen.ParamLength);
        Screen.ParamsClean = true;
        ControlSequence('m');
        i += n - 1;
    }
}

// A long text of lines and colours alone (a display file) scrolls every row it writes away
// before its last 25 lines: where the text is such, the part before its last lines only leaves
// the cursor at the start of the last row and its last colour, and is skipped. Returns where
// the text is to be fed from.
std::size_t SkipScrolledAway(const char* bytes, std::size_t size) {
    constexpr std::size_t worth = 8192;
    if (size < worth || Screen.State != ScreenState::Normal) return 0;
    // From: just after a CR LF with 25 line feeds after it, and so at least as many scrolls
    // from the last row, which every row on the screen then has gone through.
    std::size_t from = size;
    for (int feeds = 0; feeds <= PcScreenRows; ++feeds) {
        const void* lf = memrchr(bytes, '\n', from);
        if (!lf) return 0;
        from = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
    }
    while (from < 1 || bytes[from - 1] != '\r') {
        const void* lf = memrchr(bytes, '\n', from);
        if (!lf) return 0;
        from = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
    }
    ++from;
    // Before it, enough line feeds to reach the last row from any row.
    std::size_t at = 0;
    for (int feeds = 0; feeds < PcScreenRows - 1; ++feeds) {
        const void* lf = std::memchr(bytes + at, '\n', from - at);
        if (!lf) return 0;
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
    }
    // Every sequence a whole colour one; the last colour before from that resets.
    std::size_t lastReset = 0;
    for (std::size_t block = 0; block < size; block += 64) {
        std::uint64_t escapes = 0;
        if (block + 64 <= size)
            escapes = EscapesIn64(bytes + block);
        else
            for (std::size_t i = block; i < size; ++i)
                escapes |= static_cast<std::uint64_t>(bytes[i] == 27) << (i - block);
        for (; escapes != 0; escapes &= escapes - 1) {
            std::size_t i = block + static_cast<std::size_t>(__builtin_ctzll(escapes));
            bool resets = false;
            if (ColourAt(bytes + i, size - i, resets) == 0) return 0;
            if (i < from && resets) lastReset = i;
        }
    }
    RunColours(bytes, lastReset, from);
    ++Screen.Changes;
    Screen.Row = PcScreenRows - 1;
    Screen.Column = 0;
    return from;
}

std::size_t FeedAny(const char* bytes, std::size_t size, bool* cleared) {
    *cleared = false;
    for (std::size_t i = SkipScrolledAway(bytes, size); i < size; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (Screen.State == ScreenState::Normal && IsGlyph(c)) {
            std::size_t end = ShownRunEnd(bytes, i + 1, size);
            while (end < size && IsGlyph(static_cast<unsigned char>(bytes[end])))
                ++end;
            PcScreenFeedText(bytes + i, end - i);
            i = end - 1;
        } else if (std::size_t n = WholeSequence(bytes + i, size - i); n > 0) {
            // A whole sequence of digits and ';' in the buffer: run it at once, as its bytes
            // one by one would.
            ++Screen.Changes;
            Screen.ParamLength = n - 3;
            std::memcpy(Screen.Params, bytes + i + 2, Screen.ParamLength);
            Screen.ParamsClean = true;
            bool clear = ControlSequence(static_cast<unsigned char>(bytes[i + n - 1]));
            i += n - 1;
            if (clear) {
                *cleared = true;
                return i + 1;
            }
        } else if (Screen.State == ScreenState::Normal && (c == 13 || c == 10)) {
            // The line ends of every line, here rather than through the byte-by-byte path.
            ++Screen.Changes;
            if (c == 13)
                Screen.Column = 0;
            else
                LineFeed();
        } else if (PcScreenFeedByte(c)) {
            *cleared = true;
            return i + 1;
        }
    }
    return size;
}
} // namespace

bool PcScreenInSequence() {
    return Screen.State != ScreenState::Normal;
}

int PcScreenCursorRow() {
    return Screen.Row;
}

int PcScreenCursorColumn() {
    return Screen.Column;
}

std::uint8_t PcScreenGlyphAt(int row, int column) {
    return Screen.Glyph[Physical(row)][column];
}

std::uint8_t PcScreenAttributeAt(int row, int column) {
    return Screen.Attribute[Physical(row)][column];
}

std::uint64_t PcScreenChanges() {
    return Screen.Changes;
}

// ---------------------------------------------------------------------------------------------
// Drawing. The terminal's cursor is placed absolutely before every run of cells, and counts as
// unknown after a cell in the last column: terminals differ there (xterm holds the cursor on
// the column, ANSI.SYS wraps), and no drawing depends on which.

namespace {
void MoveTo(std::string& out, PcScreenView& view, int row, int column) {
    if (view.Row == row && view.Column == column) return;
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
    view.Row = row;
    view.Column = column;
}

// Grey and black are the terminal's own colours, so that a reset looks as it always did.
void SetPen(std::string& out, PcScreenView& view, std::uint8_t attribute) {
    if (view.Pen == attribute) return;
    out += "\x1b[0";
    if (attribute & 0x08) out += ";1";
    if (attribute & 0x80) out += ";5";
    int fg = attribute & 7, bg = (attribute >> 4) & 7;
    if (fg != 7) {
        out += ";3";
        out += static_cast<char>('0' + fg);
    }
    if (bg != 0) {
        out += ";4";
        out += static_cast<char>('0' + bg);
    }
    out += 'm';
    view.Pen = attribute;
}

void PutCell(std::string& out, PcScreenView& view, int row, int column, std::uint8_t glyph,
             std::uint8_t attribute) {
    MoveTo(out, view, row, column);
    SetPen(out, view, attribute);
    if (view.Utf8)
        out += PcCp437ToUtf8[glyph];
    else
        out += static_cast<char>(glyph < 0x20 || glyph == 0x7F ? ' ' : glyph); // controls there
    view.Glyph[row][column] = glyph;
    view.Attribute[row][column] = attribute;
    if (++view.Column >= PcScreenColumns) view.Row = view.Column = -1;
}

void DrawRow(std::string& out, PcScreenView& view, int row) {
    int p = Physical(row);
    const std::uint8_t* glyph = Screen.Glyph[p];
    const std::uint8_t* attribute = Screen.Attribute[p];
    if (std::memcmp(glyph, view.Glyph[row], PcScreenColumns) == 0 &&
        std::memcmp(attribute, view.Attribute[row], PcScreenColumns) == 0)
        return;
    int first = 0, last = PcScreenColumns - 1;
    while (glyph[first] == view.Glyph[row][first] && attribute[first] == view.Attribute[row][first])
        ++first;
    while (glyph[last] == view.Glyph[row][last] && attribute[last] == view.Attribute[row][last])
        --last;
    // A blank end of the row in one attribute is one erase (the terminal erases in its pen).
    int blankFrom = PcScreenColumns;
    while (blankFrom > 0 && glyph[blankFrom - 1] == ' ' &&
           attribute[blankFrom - 1] == attribute[PcScreenColumns - 1])
        --blankFrom;
    bool erase = blankFrom <= last && PcScreenColumns - blankFrom >= 4;
    int drawTo = erase ? blankFrom - 1 : last;
    for (int c = first; c <= drawTo; ++c)
        PutCell(out, view, row, c, glyph[c], attribute[c]);
    if (erase) {
        int from = std::max(first, blankFrom);
        MoveTo(out, view, row, from);
        SetPen(out, view, attribute[PcScreenColumns - 1]);
        out += "\x1b[K";
        std::memset(&view.Glyph[row][from], ' ', static_cast<std::size_t>(PcScreenColumns - from));
        std::memset(&view.Attribute[row][from], attribute[PcScreenColumns - 1],
                    static_cast<std::size_t>(PcScreenColumns - from));
    }
}
} // namespace

void PcScreenRenderAll(PcScreenView& view, std::string& out) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    std::memset(view.Glyph, ' ', sizeof view.Glyph);
    std::memset(view.Attribute, PcScreenBlankAttribute, sizeof view.Attribute);
    view.Row = view.Column = 0;
    view.Pen = PcScreenBlankAttribute;
    view.Drawn = true;
    view.Changes = Screen.Changes - 1; // always draws, even an unchanged screen
    PcScreenRenderChanges(view, out);
}

void PcScreenRenderChanges(PcScreenView& view, std::string& out) {
    if (!view.Drawn) {
        PcScreenRenderAll(view, out);
        return;
    }
    if (view.Changes == Screen.Changes) return;
    view.Changes = Screen.Changes;
    for (int r = 0; r < PcScreenRows; ++r)
        DrawRow(out, view, r);
    MoveTo(out, view, Screen.Row, Screen.Column);
}
