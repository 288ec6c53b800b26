// Terminal I/O: output to the caller and the local screen, key and line input with the call
// guard and the sysop's keys, and the interrupt-driven serial port driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Colour codes: one byte for a foreground colour and its attributes. 30 to 37 are the ANSI
// colours; +50 is bold, +100 blink, +150 bold and blink.
using ColorCode = std::uint8_t;

inline constexpr ColorCode Black = 30;
inline constexpr ColorCode Red = 31;
inline constexpr ColorCode Green = 32;
inline constexpr ColorCode Yellow = 33;
inline constexpr ColorCode Blue = 34;
inline constexpr ColorCode Magenta = 35;
inline constexpr ColorCode Cyan = 36;
inline constexpr ColorCode White = 37;

inline constexpr ColorCode BoldBlack = 80;
inline constexpr ColorCode BoldRed = 81;
inline constexpr ColorCode BoldGreen = 82;
inline constexpr ColorCode BoldYellow = 83;
inline constexpr ColorCode BoldBlue = 84;
inline constexpr ColorCode BoldMagenta = 85;
inline constexpr ColorCode BoldCyan = 86;
inline constexpr ColorCode BoldWhite = 87;

inline constexpr ColorCode BlinkBlack = 130;
inline constexpr ColorCode BlinkRed = 131;
inline constexpr ColorCode BlinkGreen = 132;
inline constexpr ColorCode BlinkYellow = 133;
inline constexpr ColorCode BlinkBlue = 134;
inline constexpr ColorCode BlinkMagenta = 135;
inline constexpr ColorCode BlinkCyan = 136;
inline constexpr ColorCode BlinkWhite = 137;

inline constexpr ColorCode BoldBlinkBlack = 180;
inline constexpr ColorCode BoldBlinkRed = 181;
inline constexpr ColorCode BoldBlinkGreen = 182;
inline constexpr ColorCode BoldBlinkYellow = 183;
inline constexpr ColorCode BoldBlinkBlue = 184;
inline constexpr ColorCode BoldBlinkMagenta = 185;
inline constexpr ColorCode BoldBlinkCyan = 186;
inline constexpr ColorCode BoldBlinkWhite = 187;

// ---------------------------------------------------------------------------------------------
// Terminal output and colour

struct TerminalStateRecord {
    std::uint8_t WindowLeft = 1;
    std::uint8_t WindowTop = 1;
    std::uint8_t WindowRight = 80;
    std::uint8_t WindowBottom = 24;
    std::uint8_t SavedCursorX = 1;
    std::uint8_t SavedCursorY = 1;
    std::string StatusLine;
    // The caller's terminal profile, when the line's setting names one (PortTerminalProfile);
    // the status line shows it at its right end.
    std::string ProfileNote;
    // A utf8 line: its terminal does not overwrite a character by moving back, so Backspace
    // blanks it.
    bool Utf8Line = false;
};
extern TerminalStateRecord TerminalState;

// The text is only looked at during the call: literals, buffers and strings alike, no copy.
void DoorWrite(std::string_view text, bool lineEnd);
// A text of any length without line end, sent and mirrored as DoorWrite of its pieces one
// after another would: for displays built whole in a buffer with the two below.
void DoorWriteRun(std::string_view text);
// Append to a buffer the bytes that DoorColor and DoorGotoXY write.
void DoorAppendColor(std::string& to, ColorCode colorCode, ColorCode monoCode);
void DoorAppendGotoXY(std::string& to, std::uint8_t column, std::uint8_t row);
// An empty line: the line end alone.
void DoorNewLine();
void DoorSetColor(ColorCode code);
void DoorColor(ColorCode colorCode, ColorCode monoCode);
void DoorBackColor(ColorCode code);
void DoorGotoXY(std::uint8_t column, std::uint8_t row);
void DoorClearEol();
void DoorLineStart();
std::uint8_t DoorWhereX();
std::uint8_t DoorWhereY();
void DoorSaveCursor();
void DoorRestoreCursor();
void DoorWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void DoorClearScreen();

// The escape sequence that DoorSetColor writes for a code (exposed for its test); made once
// for every code.
const std::string& ColorSequence(ColorCode code);

// ---------------------------------------------------------------------------------------------
// Keyboard input and call guard

extern bool ExtendedKey;

bool LocalKeyWaiting();
char LocalReadKey();
std::uint32_t TickStamp();
bool SecondsElapsed(std::uint32_t stamp, std::uint16_t seconds);
// The same test on a given tick difference (exposed for its test).
bool TicksExceedSeconds(std::int32_t tickDifference, std::uint16_t seconds);
char DoorReadKey();
bool DoorKeyPressed();
void DoorFlushInput();
void DoorReadLine(std::string& text);
// Backspace in an input line: BS, or DEL (7Fh), which most terminals of today send for it.
inline bool IsBackspaceKey(char key) {
    return key == 8 || key == 127;
}
std::int16_t DoorMinutesLeft();
// The minutes-left formula on a given clock reading (exposed for its test).
std::int16_t MinutesLeftAt(int hour, int minute);
[[noreturn]] void DoorSessionEnd(bool timedOut);
void SysopKey(char& key);

// A hang-up or termination signal that came ends the call here (DoorSessionEnd, exit code 0);
// a carrier gone only gives the port back and returns: the next key read ends the call.
void EndOnSignalReleaseOnCarrierLoss();

// ---------------------------------------------------------------------------------------------
// Serial port driver

struct SerialStateRecord {
    std::uint8_t RxRing[1025] = {}; // indexed 1..1024
    std::int16_t RxHead = 1;
    std::int16_t RxTail = 1;
    // The handler runs only when the program touches a port or waits, so a plain count is
    // updated indivisibly by the handler and the reader alike.
    std::int16_t RxCount = 0;
    std::int16_t RxSize = 1024;
    void (*SavedVector)() = nullptr;
    bool IsOpen = false; // between PortOpen and PortClose
};
extern SerialStateRecord SerialState;

void PortOpen();
void PortIrqHandler();
void PortClose();
void DoorReleasePort();
void PortSend(std::uint8_t byte);
// PortSend for every byte of a text, in order; runs of bytes that the transmitter takes at
// once are handed over together.
void PortSendText(std::string_view text);
bool PortByteReady();
std::uint8_t PortReadByte();
void PortPurge();
bool CarrierDetected();
void PortHangUp();
// Settles the caller's terminal profile before the first screen (an ,auto line decides it
// now, within about a second) and keeps its note for the status line.
void PortTerminalProfile();

// Puts the terminal subsystem back to its initial state (tests).
void TermInit();
