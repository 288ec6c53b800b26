// The telnet codec of the lines, shared by the files of the line room; its tests include it.
#pragma once

#include "line/line.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Telnet: a character-at-a-time server that echoes itself. It offers WILL ECHO, WILL SGA and
// DO SGA, accepts those and refuses every other option; when asked to, it also asks the
// client for its terminal type (RFC 1091) and takes the first name the client gives, and
// for its window size (NAWS, RFC 1073) and character set (CHARSET, RFC 2066: UTF-8 or code
// page 437 offered).

struct PcTelnetState {
    enum Phase : std::uint8_t { Data, Command, Will, Wont, Do, Dont, Sub, SubBody, SubCommand };
    Phase InPhase = Data;
    bool InCr = false;  // the last data byte received was CR (an LF or NUL after it is dropped)
    bool Heard = false; // the peer has sent a telnet command
    bool OutCr = false; // the last byte sent was CR (a NUL goes out unless LF follows)
    // Option states of our side (WILL) and the peer's side (DO), RFC 1143 style.
    enum Option : std::uint8_t { No, Yes, WantYes };
    Option Ours[256] = {};
    Option Peers[256] = {};
    // The terminal type: asked for, then given (TypeAnswered with TerminalType) or refused
    // (TypeAnswered with an empty name).
    bool TypeAsked = false;
    bool TypeAnswered = false;
    std::string TerminalType; // as the client spelt it, at most TerminalTypeLimit characters
    static constexpr std::size_t TerminalTypeLimit = 40;
    // The window (asked, then given with its size or refused) and the character set (asked,
    // then the one the client accepted, or an empty name when it rejected or refused).
    bool WindowAsked = false;
    bool WindowAnswered = false;
    int Columns = 0, Rows = 0; // 0 while unknown
    bool CharsetAsked = false;
    bool CharsetAnswered = false;
    std::string Charset;         // as the client spelt it, at most TerminalTypeLimit characters
    unsigned char SubOption = 0; // the option of the subnegotiation being read
    std::string SubBytes;        // its bytes so far (only for the options read)
};

// Resets the state and returns the server's opening offers.
std::string PcTelnetStart(PcTelnetState& state);
// Removes commands from received bytes: data bytes are appended to data, answers to the
// peer's negotiation to replies.
void PcTelnetDecode(PcTelnetState& state, const unsigned char* bytes, std::size_t size,
                    std::string& data, std::string& replies);
// Appends one data byte as it goes on the line (0xFF doubled, a bare CR followed by NUL).
void PcTelnetEncode(PcTelnetState& state, unsigned char byte, std::string& out);
// The same for a run of data bytes.
void PcTelnetEncode(PcTelnetState& state, const unsigned char* bytes, std::size_t size,
                    std::string& out);
// Ends a bare CR that is still open (before commands are put into the stream).
void PcTelnetEndCr(PcTelnetState& state, std::string& out);
// Asks the client for its terminal type: the request to put on the line. The answer (WILL,
// then the name in a subnegotiation, or WONT) is taken by PcTelnetDecode.
std::string PcTelnetAskTerminalType(PcTelnetState& state);
// Asks the client for its window size and offers it the character sets: the requests to put
// on the line. The answers are taken by PcTelnetDecode.
std::string PcTelnetAskWindowAndCharset(PcTelnetState& state);
// Whether every question asked of the client has its answer.
bool PcTelnetAllAnswered(const PcTelnetState& state);
