// Shared between the files of the commands that serve callers; not part of their interface.
#pragma once

#include "services.h"

#include <bitset>
#include <cstddef>
#include <string>

// "vendrix-admin: " + message and the usage line of the named command of this room (spy, node
// or web) on standard error; returns AdminBadCommandLine.
int ServicesUsageError(const std::string& command, const std::string& message);

// ---------------------------------------------------------------------------------------------
// The telnet exchange of vendrix-admin node before the door starts: the client is asked for
// its USER variable (NEW-ENVIRON, RFC 1572) and every other option it asks for is refused, so
// that the door negotiates each afresh. Bytes in, replies and the answer out; the same however
// the bytes are cut into pieces, and bounded in memory and in replies whatever comes.

// The bytes of one subnegotiation that are kept; the rest of a longer one is dropped.
constexpr std::size_t NodeSubnegotiationLimit = 4096;
// The whole exchange, however the client's bytes trickle in: a client that is no telnet
// client answers nothing, and its caller waits this long once.
constexpr int NodeExchangeMs = 1500;
// A client that has sent no telnet command this long after the opening request is no telnet
// client (socat, nc): its call goes on at once, as a line without telnet.
constexpr int NodeFirstSilenceMs = 200;

struct NodeExchange {
    enum Phase : unsigned char { Data, Command, Option, SubOption, Sub, SubIac };
    Phase InPhase = Data;
    unsigned char Verb = 0;       // of the option command being read
    bool SubKept = false;         // the subnegotiation being read is the environment's
    std::string SubBytes;         // its bytes after the option, NodeSubnegotiationLimit at most
    bool Asked = false;           // the request for USER has gone out
    bool Done = false;            // the client has answered: refused, or sent its list
    bool Heard = false;           // the client has sent a telnet command
    std::string User;             // the value of its USER, when it sent one
    std::bitset<256> RefusedWill; // options refused once (a second request gets no reply)
    std::bitset<256> RefusedDo;
};

// A fresh exchange and its opening request (IAC DO NEW-ENVIRON).
std::string NodeExchangeStart(NodeExchange& exchange);
// Takes the client's bytes; appends the replies to send for them to replies.
void NodeExchangeFeed(NodeExchange& exchange, const unsigned char* bytes, std::size_t size,
                      std::string& replies);
