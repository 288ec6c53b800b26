// Terminal output and colour: every character shown goes through DoorWrite.
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"
#include "term/term_internal.h"

#include <array>
#include <charconv>

TerminalStateRecord TerminalState;

namespace {
// The local copy of a text with its line end, in one buffer kept from call to call.
std::string LocalCopy;

// Appends the decimal digits of value.
void AppendNumber(std::string& to, int value) {
    char digits[12];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    to.append(digits, end);
}

// A cursor sequence formatted in place: ESC [ row ; column H.
std::string_view CursorSequence(char (&buffer)[32], int row, int column) {
    char* at = buffer;
    *at++ = '\x1b';
    *at++ = '[';
    at = std::to_chars(at, buffer + sizeof buffer, row).ptr;
    *at++ = ';';
    at = std::to_chars(at, buffer + sizeof buffer, column).ptr;
    *at++ = 'H';
    return {buffer, static_cast<std::size_t>(at - buffer)};
}
} // namespace

void DoorWrite(std::string_view text, bool lineEnd) {
    std::string_view copy = text.substr(0, 255);
    if (!DoorSession.LocalMode) {
        PortSendText(copy);
        if (lineEnd) PortSendText("\r\n");
    }
    if (DoorSession.LocalMode || DoorSession.LocalEcho) {
        bool quiet = DoorSession.QuietLocal && copy.find('\a') != std::string_view::npos;
        if (!quiet && !lineEnd) {
            PcConsoleWrite(copy);
            return;
        }
        LocalCopy.assign(copy);
        if (quiet) std::erase(LocalCopy, '\a');
        if (lineEnd) LocalCopy += "\r\n";
        PcConsoleWrite(LocalCopy);
    }
}

void DoorWriteRun(std::string_view text) {
    if (!DoorSession.LocalMode) PortSendText(text);
    if (DoorSession.LocalMode || DoorSession.LocalEcho) {
        if (DoorSession.QuietLocal && text.find('\a') != std::string_view::npos) {
            LocalCopy.assign(text);
            std::erase(LocalCopy, '\a');
            PcConsoleWrite(LocalCopy);
            return;
        }
        PcConsoleWrite(text);
    }
}

void DoorAppendColor(std::string& to, ColorCode colorCode, ColorCode monoCode) {
    to += ColorSequence(DoorSession.AnsiColor ? colorCode : monoCode);
}

void DoorAppendGotoXY(std::string& to, std::uint8_t column, std::uint8_t row) {
    char buffer[32];
    to += CursorSequence(buffer, static_cast<std::uint8_t>(TerminalState.WindowTop + row - 1),
                         static_cast<std::uint8_t>(TerminalState.WindowLeft + column - 1));
}

void DoorNewLine() {
    DoorWrite("", true);
}

const std::string& ColorSequence(ColorCode code) {
    static const std::array<std::string, 256> sequences = [] {
        std::array<std::string, 256> all;
        for (int c = 0; c < 256; ++c) {
            std::string& s = all[static_cast<std::size_t>(c)];
            if (c <= 50) {
                s = "\x1b[00;";
                AppendNumber(s, c);
            } else if (c <= 100) {
                s = "\x1b[00;01;";
                AppendNumber(s, c - 50);
            } else if (c <= 150) {
                s = "\x1b[00;05;";
                AppendNumber(s, c - 100);
            } else {
                s = "\x1b[01;05;";
                AppendNumber(s, c - 150);
            }
            s += 'm';
        }
        return all;
    }();
    return sequences[code];
}

void DoorSetColor(ColorCode code) {
    DoorWrite(ColorSequence(code), false);
}

void DoorColor(ColorCode colorCode, ColorCode monoCode) {
    DoorSetColor(DoorSession.AnsiColor ? colorCode : monoCode);
}

void DoorBackColor(ColorCode code) {
    if (code >= 30 && code <= 37) {
        const char sequence[] = {
            '\x1b', '[', '0', '0', ';', '4', static_cast<char>('0' + code - 30), 'm'};
        DoorWrite(std::string_view(sequence, sizeof sequence), false);
    }
}

void DoorGotoXY(std::uint8_t column, std::uint8_t row) {
    auto y = static_cast<std::uint8_t>(TerminalState.WindowTop + row - 1);
    auto x = static_cast<std::uint8_t>(TerminalState.WindowLeft + column - 1);
    char buffer[32];
    DoorWrite(CursorSequence(buffer, y, x), false);
}

void DoorClearEol() {
    DoorWrite("\x1b[K", false);
}

void DoorLineStart() {
    DoorWrite("\x1b[79D", false);
}

std::uint8_t DoorWhereX() {
    return static_cast<std::uint8_t>(PcCursorColumn() + 2 - TerminalState.WindowLeft);
}

std::uint8_t DoorWhereY() {
    return static_cast<std::uint8_t>(PcCursorRow() + 2 - TerminalState.WindowTop);
}

void DoorSaveCursor() {
    DoorWrite("\x1b[s", false);
    if (DoorSession.LocalEcho) {
        TerminalState.SavedCursorX = DoorWhereX();
        TerminalState.SavedCursorY = DoorWhereY();
    }
}

void DoorRestoreCursor() {
    DoorWrite("\x1b[u", false);
    if (DoorSession.LocalEcho) {
        char buffer[32];
        PcConsoleWrite(CursorSequence(buffer,
                                      TerminalState.SavedCursorY + TerminalState.WindowTop - 1,
                                      TerminalState.SavedCursorX + TerminalState.WindowLeft - 1));
    }
}

void DoorWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
    TerminalState.WindowLeft = left;
    TerminalState.WindowTop = top;
    TerminalState.WindowRight = right < 80 ? right : 80;
    TerminalState.WindowBottom = bottom < 24 ? bottom : 24;
    DoorGotoXY(1, 1);
}

void DoorClearScreen() {
    if (TerminalState.WindowTop == 1) {
        DoorWrite("\x1b[2J", false);
        const std::string& note = TerminalState.ProfileNote;
        if ((DoorSession.CallerNameKnown || !note.empty()) && !DoorSession.LocalMode) {
            DoorSaveCursor();
            PcSetCursor(24, 0);
            std::string line;
            if (DoorSession.CallerNameKnown) {
                line = "Current User : " + DoorSession.CallerName;
                if (DoorSession.CallerDetailKnown) line += ", " + DoorSession.CallerDetail;
            }
            // The terminal profile ends at the last column but one; the caller's name comes
            // first when both do not fit.
            if (!note.empty()) {
                std::size_t gap =
                    line.size() + 2 + note.size() <= 79 ? 79 - line.size() - note.size() : 2;
                line += std::string(gap, ' ') + note;
            }
            if (line.size() > 79) line.resize(79);
            TerminalState.StatusLine = line;
            PcConsoleWrite(line);
            DoorRestoreCursor();
        }
        return;
    }
    int rows = TerminalState.WindowBottom - TerminalState.WindowTop + 1;
    for (int row = rows; row >= 1; --row) {
        DoorGotoXY(1, static_cast<std::uint8_t>(row));
        DoorWrite("\x1b[K", false);
    }
}

void TermOutputInit() {
    TerminalState = TerminalStateRecord();
    LocalCopy.clear();
}
