// Terminal output and colour: every character shown goes through DoorWrite.
#include "pc/pc.h"
#include "startup/startup.h"
#include "term/term.h"

TerminalStateRecord TerminalState;

void DoorWrite(const std::string& text, bool lineEnd) {
    std::string copy = text.substr(0, 255);
    if (!DoorSession.LocalMode) {
        PortSendText(copy);
        if (lineEnd) PortSendText("\r\n");
    }
    if (DoorSession.LocalMode || DoorSession.LocalEcho) {
        if (DoorSession.QuietLocal) std::erase(copy, '\a');
        if (lineEnd) copy += "\r\n";
        PcConsoleWrite(copy);
    }
}

void DoorNewLine() {
    DoorWrite("", true);
}

std::string ColorSequence(ColorCode code) {
    if (code <= 50) return "\x1b[00;" + std::to_string(code) + "m";
    if (code <= 100) return "\x1b[00;01;" + std::to_string(code - 50) + "m";
    if (code <= 150) return "\x1b[00;05;" + std::to_string(code - 100) + "m";
    return "\x1b[01;05;" + std::to_string(code - 150) + "m";
}

void DoorSetColor(ColorCode code) {
    DoorWrite(ColorSequence(code), false);
}

void DoorColor(ColorCode colorCode, ColorCode monoCode) {
    DoorSetColor(DoorSession.AnsiColor ? colorCode : monoCode);
}

void DoorBackColor(ColorCode code) {
    if (code >= 30 && code <= 37) DoorWrite("\x1b[00;" + std::to_string(code + 10) + "m", false);
}

void DoorGotoXY(std::uint8_t column, std::uint8_t row) {
    auto y = static_cast<std::uint8_t>(TerminalState.WindowTop + row - 1);
    auto x = static_cast<std::uint8_t>(TerminalState.WindowLeft + column - 1);
    DoorWrite("\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H", false);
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
    if (DoorSession.LocalEcho)
        PcConsoleWrite(
            "\x1b[" + std::to_string(TerminalState.SavedCursorY + TerminalState.WindowTop - 1) +
            ";" + std::to_string(TerminalState.SavedCursorX + TerminalState.WindowLeft - 1) + "H");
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
