// Shared by the screen room's own files: the PC's text screen as the door leaves it and the
// drawing of it on a terminal, the console's and the watchers' parts; tests of the room
// include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string>
#include <string_view>

constexpr int PcScreenRows = 25;
constexpr int PcScreenColumns = 80;
constexpr std::uint8_t PcScreenBlankAttribute = 0x07; // grey on black, as after ESC[0m

// The model: 80x25 cells of code page 437 character and PC attribute byte (foreground in bits
// 0-2, bright in 3, background in 4-6, blink in 7), the cursor and the saved cursor, changed
// by the bytes the door writes as ANSI.SYS changes them.
void PcScreenReset(); // blank, grey on black, cursor home
// Feeds one byte; true when it ended ESC[2J (a clear, which homes the cursor here).
bool PcScreenFeedByte(unsigned char c);
// Feeds a run of bytes shown as characters (none of ESC, CR, LF, BS, BEL, TAB), only while
// no sequence is open.
void PcScreenFeedText(const char* text, std::size_t size);
// The same, for any bytes, up to the end of the first clear (cleared) or the end; the number
// of bytes taken. The one way in to the model's speed-ups (colour sequences met before, texts
// that rewrite the same cells, runs of characters at once), which leave the cells and cursor
// as PcScreenFeedByte of each byte would: tests/pc/screen_model_test.cpp holds them to
// libvterm.
std::size_t PcScreenFeed(const char* bytes, std::size_t size, bool* cleared);
bool PcScreenInSequence(); // an escape sequence is open
int PcScreenCursorRow();
int PcScreenCursorColumn();
std::uint8_t PcScreenGlyphAt(int row, int column);
std::uint8_t PcScreenAttributeAt(int row, int column);
std::uint64_t PcScreenChanges(); // counts every change; equal counts, equal screens

// What one terminal shows of the model: each consumer (the sysop's terminal, a watcher) keeps
// its own and is brought up to date from the model with the bytes to write to it.
struct PcScreenView {
    bool Drawn = false; // false: the terminal's picture is unknown (next drawing is whole)
    bool Utf8 = false;
    std::uint8_t Glyph[PcScreenRows][PcScreenColumns] = {};
    std::uint8_t Attribute[PcScreenRows][PcScreenColumns] = {};
    int Row = -1, Column = -1; // the terminal's cursor; -1: unknown (after the last column)
    int Pen = -1;              // the terminal's attribute; -1: unknown
    std::uint64_t Changes = 0; // PcScreenChanges() when last brought up to date
};
// Each appends the bytes to write to the view's terminal to out (a buffer kept from one
// drawing to the next, so that drawing allocates nothing).
// The whole screen from a cleared terminal: a repaint for a terminal that shows anything.
void PcScreenRenderAll(PcScreenView& view, std::string& out);
// Only the cells that changed since the view was last brought up to date, placed with
// absolute cursor moves, then the cursor; nothing when nothing changed.
void PcScreenRenderChanges(PcScreenView& view, std::string& out);

// Console side, set up by PcInit.
void PcConsoleInit();
void PcConsoleRestore();   // async-signal-safe: puts the terminal back as it was
void PcConsoleRedirect();  // the caller takes stdio: the sysop's view moves to VENDRIX_LOCAL
void PcConsoleFeedInput(); // reads waiting console bytes into the key buffer (non-blocking)
int PcConsolePollTimeoutMs(int wanted); // shortens a wait while an escape sequence is unfinished
void PcConsoleTakeKeys(const std::string& bytes); // a watcher's keys, as the keyboard's

// Watchers (VENDRIX_SPY), served from the console's waits and drawing points.
void PcSpyStart();           // serves the socket the setting names (a line when it cannot)
void PcSpyStop();            // drops the watchers, removes the socket
void PcSpyRemoveSocketNow(); // async-signal-safe: removes the socket file
bool PcSpyWatched();         // any watcher attached
int PcSpyPollFds(struct pollfd* fds, int max);
int PcSpyPollTimeoutMs(int wanted); // shorter while a watcher's keys are held back
void PcSpyService();                // takes new watchers and their keys, sends what waits
void PcSpyDraw();                   // brings every watcher up to the screen model
// Where a watcher's keys go (as the keyboard's) and the line that says the socket is not
// served: the console's, registered by the console, so that the watchers never call it.
void PcSpyTellConsole(void (*takeKeys)(const std::string& bytes),
                      void (*write)(std::string_view bytes));
