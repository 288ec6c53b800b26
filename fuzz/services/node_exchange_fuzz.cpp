// Whatever a stranger's client sends before the door, cut into pieces anywhere: the node's
// telnet exchange reads it the same however the pieces fall, keeps no more of any
// subnegotiation than its limit, and answers only with refusals of options, each at most
// once, agreements to the options it asked for, and each of its requests (USER, the terminal
// type, the character sets) once, so that what it keeps and what it sends stay bounded by the
// input.
#include "services/services_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "node exchange fuzz: %s\n", why);
    std::abort();
}

const std::string AskForUser("\xFF\xFA\x27\x01\x00USER\xFF\xF0", 11);
const std::string AskForType("\xFF\xFA\x18\x01\xFF\xF0", 6);
const std::string OfferCharsets("\xFF\xFA\x2A\x01;UTF-8;IBM437;CP437\xFF\xF0", 25);
const std::string Opening("\xFF\xFD\x27\xFF\xFD\x18\xFF\xFD\x1F\xFF\xFB\x2A", 12);
// Every option refused on each side once, and each request once.
const std::size_t MostRefusals =
    2 * 256 * 3 + AskForUser.size() + AskForType.size() + OfferCharsets.size();

// The options asked for, which a client may turn on again (agreed to each time it asks).
bool Asked(unsigned char verb, unsigned char option) {
    return (verb == 0xFD && (option == 0x18 || option == 0x1F)) || (verb == 0xFB && option == 0x2A);
}

// IAC DONT/WONT option triples, no option refused twice on one side, agreements only to the
// options asked for, and each subnegotiation request at most once.
bool WellFormedReplies(const std::string& replies) {
    bool refused[2][256] = {};
    bool asked[3] = {};
    const std::string* requests[3] = {&AskForUser, &AskForType, &OfferCharsets};
    for (std::size_t i = 0; i < replies.size();) {
        bool request = false;
        for (int r = 0; r < 3 && !request; ++r)
            if (replies.compare(i, requests[r]->size(), *requests[r]) == 0) {
                if (asked[r]) return false;
                asked[r] = request = true;
                i += requests[r]->size();
            }
        if (request) continue;
        if (i + 3 > replies.size() || static_cast<unsigned char>(replies[i]) != 0xFF) return false;
        auto verb = static_cast<unsigned char>(replies[i + 1]);
        auto option = static_cast<unsigned char>(replies[i + 2]);
        if (Asked(verb, option)) {
            i += 3;
            continue;
        }
        if (verb != 0xFE && verb != 0xFC) return false;
        bool& once = refused[verb == 0xFE ? 0 : 1][option];
        if (once) return false;
        once = true;
        i += 3;
    }
    return true;
}

bool SameState(const NodeExchange& a, const NodeExchange& b) {
    const PcTelnetState &s = a.Telnet, &t = b.Telnet;
    return s.InPhase == t.InPhase && s.SubOption == t.SubOption && s.SubBytes == t.SubBytes &&
           s.UserAnswered == t.UserAnswered && a.Done == b.Done && a.User == b.User &&
           a.Heard == b.Heard && s.RefusedWill == t.RefusedWill && s.RefusedDo == t.RefusedDo &&
           std::equal(s.Peers, s.Peers + 256, t.Peers) && std::equal(s.Ours, s.Ours + 256, t.Ours);
}

void CheckBounds(const NodeExchange& x) {
    if (x.Telnet.SubBytes.size() > NodeSubnegotiationLimit)
        Fail("a subnegotiation kept past its limit");
    if (x.User.size() > NodeSubnegotiationLimit) Fail("a name longer than what was kept");
}
} // namespace

int FuzzNodeExchange(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the stream is cut (the node gets whatever the connection
    // has at each read).
    const std::size_t step = data[0] % 13 + 1;
    const unsigned char* bytes = data + 1;
    const std::size_t length = size - 1;

    NodeExchange whole;
    if (NodeExchangeStart(whole) != Opening) Fail("another opening than the one round");
    std::string wholeReplies;
    NodeExchangeFeed(whole, bytes, length, wholeReplies);
    CheckBounds(whole);

    NodeExchange cut;
    NodeExchangeStart(cut);
    std::string cutReplies;
    for (std::size_t at = 0, n = 0; at < length; ++n) {
        std::size_t piece = std::min(length - at, (step * (n % 5 + 1)) % 17 + 1);
        NodeExchangeFeed(cut, bytes + at, piece, cutReplies);
        CheckBounds(cut);
        at += piece;
    }
    if (cutReplies != wholeReplies || !SameState(cut, whole))
        Fail("the pieces read differently from the whole");
    if (!WellFormedReplies(wholeReplies)) Fail("a malformed or repeated reply");
    // Each reply is owed to a request of three bytes at least.
    if (wholeReplies.size() > length + MostRefusals) Fail("more replies than requests");
    const std::string input(reinterpret_cast<const char*>(bytes), length);
    if (wholeReplies.find(AskForUser) != std::string::npos &&
        input.find("\xFF\xFB\x27") == std::string::npos)
        Fail("USER asked for of a client that did not agree to tell it");

    // The same input again, from where the first left off: still no option refused twice.
    std::string again = wholeReplies;
    NodeExchangeFeed(whole, bytes, length, again);
    CheckBounds(whole);
    if (!WellFormedReplies(again) || again.size() > 2 * length + MostRefusals)
        Fail("the replies grow past the input");
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzNodeExchange(data, size);
}
#endif
