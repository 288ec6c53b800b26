// The screen: the local console (the sysop's terminal, standard output and input, or
// VENDRIX_LOCAL when the caller has them), its 80x25 screen model fed by everything written,
// the keyboard BIOS, and the watchers who see the screen through a socket (VENDRIX_SPY).
#pragma once

#include "pc/pc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void PcConsoleWrite(std::string_view cp437Bytes);
// Tests: console output is appended to sink (raw code page 437) instead of being written or
// drawn; nullptr goes back to the terminal. Also resets the screen model.
void PcConsoleCapture(std::string* sink);
void PcConsoleFlush();
// The video BIOS cursor of the 80x25 screen model fed by everything written (0-based).
int PcCursorColumn();
int PcCursorRow();
void PcSetCursor(int row, int column); // moves the local cursor (video BIOS set-cursor)
// The video BIOS read of a cell of the screen model: its code page 437 character and its
// attribute byte (foreground in bits 0-2, bright in 3, background in 4-6, blink in 7), 0-based;
// outside the screen a zero cell.
struct PcScreenCell {
    std::uint8_t Glyph = 0;
    std::uint8_t Attribute = 0;
};
PcScreenCell PcScreenAt(int row, int column);

// Keyboard BIOS: a key is its character code in the low byte and its scan code in the high
// byte; extended keys (function and cursor keys) have character code 0.
bool PcKeyWaiting();
std::uint16_t PcReadKey(); // waits for a key; 0 when the keyboard is gone or a signal came
bool PcKeyboardPresent();  // false once the console's input has ended
// Reads one line with the console's own line editing and echo (at most maxLength kept).
std::string PcConsoleReadLine(std::size_t maxLength);
// Tests: the local keyboard types these bytes in place of the real one (which is no longer
// read), one key each time the program waits in PcIdle, as a person answers a prompt. They
// replace the injected keys not yet typed; once used up the keyboard counts as gone.
void PcKeyboardInject(const std::string& bytes);

enum : std::uint8_t {
    ScanF1 = 0x3B,
    ScanF2 = 0x3C,
    ScanF3 = 0x3D,
    ScanF4 = 0x3E,
    ScanF5 = 0x3F,
    ScanF6 = 0x40,
    ScanF7 = 0x41,
    ScanF8 = 0x42,
    ScanF9 = 0x43,
    ScanF10 = 0x44,
    ScanF11 = 0x85,
    ScanF12 = 0x86,
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanPgUp = 0x49,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
    ScanPgDn = 0x51,
    ScanIns = 0x52,
    ScanDel = 0x53,
};

// The key decoder: console bytes in, BIOS keys out (PcKeyDecoderResult). Exposed for its
// table test.
// Decodes the key at the start of bytes. escapeTimedOut: no more bytes will follow soon, so
// a lone ESC or an unfinished sequence stands for itself.
PcKeyDecoderResult PcDecodeKey(const std::string& bytes, bool escapeTimedOut);
// The console set aside for a caller on stdio comes back to stdio, unless VENDRIX_LOCAL
// names another place for it: on a local call the person on stdio is the local user.
void PcConsoleBackToStdio();
// Watches the door serving its screen on the Unix socket at path (VENDRIX_SPY): the terminal on
// standard input and output in raw mode, the screen drawn in UTF-8 or code page 437, keys
// typed as the door's local keyboard's, Ctrl-] to detach. 0 on detach or when the door ends;
// 1 with error set when it cannot attach.
int PcSpyWatch(const std::string& path, bool utf8, std::string& error);
// Plain text to the standard output, whatever the console is (answers to --help); false when
// it could not all be written (the reader of a pipe has gone).
bool PcStandardOutputWrite(const std::string& text);
// Waits up to ms for the standard output's reader to go (a pipe closed by "head -1") or a
// signal; false once the reader has gone.
bool PcStandardOutputWait(int ms);
