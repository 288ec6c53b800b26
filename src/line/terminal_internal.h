// The terminal profiles of the lines (what the caller's terminal makes of code page 437),
// shared by the files of the line room; its tests include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Terminal profiles: what the caller's terminal makes of the door's code page 437 bytes. On
// cp437 the bytes go as they are; on utf8 a translator stands between the door and the line.
// On both, the keys' escape sequences from the caller are taken whole.

enum class PcTerminalProfile : std::uint8_t { Cp437, Utf8 };

// Out: code page 437 and ANSI sequences in, UTF-8 out. Bytes 80h-FFh and 7Fh as their
// characters, 01h-1Fh (but BEL, BS, TAB, LF, CR and ESC) as the glyphs the PC shows, NUL as a
// blank; escape sequences pass as they are, and ESC[2J is followed by ESC[H, since a VT
// terminal's clear leaves the cursor where it was. A sequence may be split across calls.
struct PcUtf8Output {
    enum Phase : std::uint8_t { Text, Escape, Sequence };
    Phase InPhase = Text;
    // Within a sequence: 0 nothing yet, 1 the first parameter is "2" so far, 2 it was "2" and
    // more parameters follow, 3 anything else.
    std::uint8_t FirstParameter = 0;
};
void PcUtf8Encode(PcUtf8Output& state, const unsigned char* bytes, std::size_t size,
                  std::string& out);
// One step of PcUtf8Encode: at most PcUtf8EncodeStep bytes translated into out, which has
// room for their longest translation (a byte gives at most four: a glyph is three, the final J
// of a clear adds ESC [ H to itself; a store may go sixteen beyond); the count written.
constexpr std::size_t PcUtf8EncodeStep = 16384;
constexpr std::size_t PcUtf8EncodeRoom = 4 * PcUtf8EncodeStep + 32;
std::size_t PcUtf8EncodeStepInto(PcUtf8Output& state, const unsigned char* bytes, std::size_t step,
                                 char* out);
// The ways text is translated, by what the processor has: a byte at a time, SSE2, AVX-512
// with VBMI2. The best this machine has is chosen at the first translation; the tests run
// each in turn. PcUtf8UseTextPath is false, and changes nothing, for one it has not.
enum class PcUtf8TextPath : std::uint8_t { Plain, Sse2, Vbmi2 };
PcUtf8TextPath PcUtf8BestTextPath();
bool PcUtf8UseTextPath(PcUtf8TextPath path);
// True, with the state moved past them, when the bytes would go out of PcUtf8Encode as they
// are: printable ASCII, the plain controls and sequences, no clear. False when unsure.
bool PcUtf8Unchanged(PcUtf8Output& state, const unsigned char* bytes, std::size_t size);

// In: UTF-8 from the caller's keyboard to code page 437 bytes. A character becomes the code
// page 437 byte that shows it (é is 82h) or nothing when there is none; DEL (7Fh), which such
// terminals send for Backspace, becomes BS (08h). A character split across calls waits.
// The sequences a VT terminal sends for its cursor, editing and function keys (CSI: ESC [
// parameters final; SS3: ESC O final; the Linux console's ESC [ [ letter) are taken whole:
// the application keypad's characters become those characters, every other key is dropped,
// since the door's input lines edit only at their end. An ESC waits until the next byte
// shows whether a sequence follows; alone for PcEscapeQuietMs it is the Escape key and goes
// on (PcUtf8DecodeQuiet). A sequence still unfinished after that time, cut by a byte that
// cannot be in it, or longer than PcKeySequenceLimit is dropped; the cutting byte counts.
constexpr std::size_t PcKeySequenceLimit = 32;
constexpr std::uint32_t PcEscapeQuietMs = 100;
struct PcUtf8Input {
    unsigned char Pending[4] = {};
    std::uint8_t PendingLength = 0;
    unsigned char Sequence[PcKeySequenceLimit] = {}; // from its ESC
    std::uint8_t SequenceLength = 0;
    std::uint32_t SequenceMs = 0; // when its last byte came
};
// nowMs: a millisecond clock (any origin; it may wrap).
void PcUtf8Decode(PcUtf8Input& state, const unsigned char* bytes, std::size_t size,
                  std::string& data, std::uint32_t nowMs);
// In on a code page 437 line: the keys' sequences taken whole as above, every other byte
// (DEL and 80h-FFh too) as it came. The same state, held ESC and quiet time as PcUtf8Decode.
void PcCp437Decode(PcUtf8Input& state, const unsigned char* bytes, std::size_t size,
                   std::string& data, std::uint32_t nowMs);
// Milliseconds from nowMs until what the decoder holds is due for PcUtf8DecodeQuiet (0: due
// now), or -1 when it holds nothing.
int PcUtf8HeldMs(const PcUtf8Input& state, std::uint32_t nowMs);
// The line was quiet until nowMs: a lone ESC held for PcEscapeQuietMs goes to data, an
// unfinished sequence held as long is dropped.
void PcUtf8DecodeQuiet(PcUtf8Input& state, std::uint32_t nowMs, std::string& data);

// What a telnet terminal-type name says (any letter case): a known ANSI-BBS client (cp437), a
// VT-class terminal emulator (utf8), or nothing certain.
enum class PcTerminalKind : std::uint8_t { AnsiBbs, VtUtf8, Unknown };
PcTerminalKind PcTerminalKindOfType(const std::string& type);
// The same of a character set's name that a telnet client accepted (UTF-8, IBM437, CP437).
PcTerminalKind PcTerminalKindOfCharset(const std::string& charset);

// Deciding the profile of an ,auto line, before the door's first screen. On a telnet line the
// character set, the terminal type and the window are asked first, in one round: a character
// set accepted decides, else a known kind of terminal type. Otherwise (or when none comes in time)
// a probe: a cursor-position report, one UTF-8 character (two bytes), a report again, then
// the character erased. One column between the reports means UTF-8; two or more, an 8-bit
// terminal (cp437); no answer, cp437. Until the decision every received byte is the probe's:
// answers are taken out and typed keys dropped, as the purge before the first question
// would drop them; reports still owed after it are taken out when they come.
struct PcTerminalProbe {
    enum Phase : std::uint8_t { AskingType, Probing, Decided };
    Phase Step = Decided;
    std::uint32_t Since = 0; // the tick when the current phase began
    PcTerminalProfile Result = PcTerminalProfile::Cp437;
    std::string Reason; // how it was decided, for the sysop
    int Owed = 0;       // cursor reports still to come
    int Reports = 0;    // cursor reports taken
    int Row = 0;        // of the first report
    int Columns[2] = {};
    std::string Partial; // a report still arriving
};
// Within a second in all: the terminal type's wait (cut short when the client has sent no
// telnet command by the first silence, as a raw client never does) and the probe's.
constexpr std::uint32_t PcTerminalTypeWaitTicks = 9;   // half a second
constexpr std::uint32_t PcTelnetFirstSilenceTicks = 4; // a fifth of a second
constexpr std::uint32_t PcProbeWaitTicks = 10;         // 0.6 s
// Starts deciding; on a line without telnet the probe goes out at once (bytes to send).
std::string PcTerminalProbeStart(PcTerminalProbe& probe, bool telnet, std::uint32_t now);
// Received data (telnet already taken out): the caller's keys that are left, appended to keys.
void PcTerminalProbeInput(PcTerminalProbe& probe, const unsigned char* bytes, std::size_t size,
                          std::string& keys);
// What telnet learnt of the terminal: Complete once every question has its answer; the type
// and the character set accepted, empty when refused or not (yet) given.
struct PcTerminalAnswers {
    bool Heard = false; // the client has sent a telnet command
    bool Complete = false;
    std::string Type;
    std::string Charset;
};
// Moves the decision on, given what telnet learnt and the time. Returns bytes to send (the
// probe, or its erasure).
std::string PcTerminalProbeStep(PcTerminalProbe& probe, const PcTerminalAnswers& answers,
                                std::uint32_t now);
// The same with the terminal type alone (typeAnswered, with an empty type when refused).
std::string PcTerminalProbeStep(PcTerminalProbe& probe, bool typeAnswered, const std::string& type,
                                std::uint32_t now);
// The one line told to a caller whose window is smaller than the shop's screens, or "".
std::string PcTerminalWindowNote(int columns, int rows);
