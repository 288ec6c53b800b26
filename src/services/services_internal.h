// Shared between the files of the commands that serve callers; not part of their interface.
#pragma once

#include "line/line.h"
#include "services.h"

#include <cstddef>
#include <string>

// "vendrix-admin: " + message and the usage line of the named command of this room (spy, node
// or web) on standard error; returns AdminBadCommandLine.
int ServicesUsageError(const std::string& command, const std::string& message);

// ---------------------------------------------------------------------------------------------
// The telnet exchange of vendrix-admin node before the door starts, on the lines' own telnet
// codec: the client is asked for its USER variable (NEW-ENVIRON, RFC 1572), its terminal type,
// window and character set, all in one round, and every other option it asks for is refused,
// each once. Bytes in, replies and the answers out; the same however the bytes are cut into
// pieces, and bounded in memory and in replies whatever comes.

// The bytes of one subnegotiation that are kept; the rest of a longer one is dropped.
constexpr std::size_t NodeSubnegotiationLimit = PcTelnetState::SubnegotiationLimit;
// The whole exchange, however the client's bytes trickle in.
constexpr int NodeExchangeMs = 1500;
// A client that has sent no telnet command this long after the opening request is no telnet
// client (socat, nc): its call goes on at once, as a line without telnet.
constexpr int NodeFirstSilenceMs = 200;
// Once USER is answered, the terminal's answers are waited for this long from the start (as
// the door waits for them on a line of its own).
constexpr int NodeTerminalMs = 500;

struct NodeExchange {
    PcTelnetState Telnet;      // offering nothing, asking for USER and the terminal
    bool Done = false;         // the client has answered everything: USER and the terminal
    bool TerminalDone = false; // the terminal's questions are answered (or decided)
    bool Heard = false;        // the client has sent a telnet command
    std::string User;          // the value of its USER, when it sent one
};

// A fresh exchange and its opening requests (DO NEW-ENVIRON, DO TTYPE, DO NAWS, WILL CHARSET).
std::string NodeExchangeStart(NodeExchange& exchange);
// Takes the client's bytes (keys typed before the door is there are dropped); appends the
// replies to send for them to replies.
void NodeExchangeFeed(NodeExchange& exchange, const unsigned char* bytes, std::size_t size,
                      std::string& replies);

// ---------------------------------------------------------------------------------------------
// vendrix-admin node --ssh: the call on an SSH session's pty.

// The variable a caller's client may send for the name (ssh -o SetEnv=VENDRIX_CALLER=...).
constexpr const char* NodeSshCallerVariable = "VENDRIX_CALLER";

struct NodeSshSession {
    std::string Line;       // the door's line: stdio with the profile TERM and the locale tell
    std::string Caller;     // the name variable's value in printable ASCII, "" when none came
    std::string WindowNote; // for a window smaller than the shop's screens, else ""
};
// What the session's environment and its pty tell.
NodeSshSession NodeSshStart();
