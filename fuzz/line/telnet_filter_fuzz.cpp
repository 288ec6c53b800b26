// Whatever a caller's telnet client sends, cut into pieces anywhere: the input filter takes out
// every command whole however the pieces fall, answers only with well-formed negotiation and
// never more of it than it was sent, agrees to no option it does not offer, and gives back the
// data that its own encoder put on the line.
#include "line/telnet_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "telnet filter fuzz: %s\n", why);
    std::abort();
}

// The replies are IAC WILL/WONT/DO/DONT option triples, the request for the terminal's name
// (IAC SB TERMINAL-TYPE SEND IAC SE) and the character sets offered, and nothing else.
bool WellFormedReplies(const std::string& replies, int& nameRequests, int& charsetOffers) {
    static const std::string send = "\xFF\xFA\x18\x01\xFF\xF0";
    static const std::string offer = "\xFF\xFA\x2A\x01;UTF-8;IBM437;CP437\xFF\xF0";
    nameRequests = 0;
    charsetOffers = 0;
    for (std::size_t i = 0; i < replies.size();) {
        if (replies.compare(i, offer.size(), offer) == 0) {
            ++charsetOffers;
            i += offer.size();
            continue;
        }
        if (replies.compare(i, send.size(), send) == 0) {
            ++nameRequests;
            i += send.size();
            continue;
        }
        if (i + 3 > replies.size()) return false;
        auto iac = static_cast<unsigned char>(replies[i]);
        auto verb = static_cast<unsigned char>(replies[i + 1]);
        if (iac != TelnetIac || verb < TelnetWill || verb > TelnetDont) return false;
        i += 3;
    }
    return true;
}

bool AgreesOnlyToItsOwnOptions(const PcTelnetState& s) {
    for (int option = 0; option < 256; ++option) {
        if (s.Ours[option] == PcTelnetState::Yes && option != TelnetOptEcho &&
            option != TelnetOptSga && !(option == TelnetOptCharset && s.CharsetAsked))
            return false;
        if (s.Peers[option] == PcTelnetState::Yes && option != TelnetOptSga &&
            !(option == TelnetOptTerminalType && s.TypeAsked) &&
            !(option == TelnetOptNaws && s.WindowAsked))
            return false;
    }
    return true;
}

bool SameState(const PcTelnetState& a, const PcTelnetState& b) {
    return a.InPhase == b.InPhase && a.InCr == b.InCr &&
           std::memcmp(a.Ours, b.Ours, sizeof a.Ours) == 0 &&
           std::memcmp(a.Peers, b.Peers, sizeof a.Peers) == 0 && a.TypeAnswered == b.TypeAnswered &&
           a.TerminalType == b.TerminalType && a.WindowAnswered == b.WindowAnswered &&
           a.Columns == b.Columns && a.Rows == b.Rows && a.CharsetAnswered == b.CharsetAnswered &&
           a.Charset == b.Charset;
}
} // namespace

int FuzzTelnetFilter(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the stream is cut (the hardware thread gets whatever the
    // line has at each wake-up) and, with its high bit, whether the terminal type was asked.
    const std::size_t step = data[0] % 7 + 1;
    const bool askType = (data[0] & 0x80) != 0;
    const unsigned char* bytes = data + 1;
    const std::size_t length = size - 1;

    PcTelnetState whole;
    PcTelnetStart(whole);
    // An ,auto line asks for the type, the window and the character set in one round.
    if (askType) {
        PcTelnetAskTerminalType(whole);
        PcTelnetAskWindowAndCharset(whole);
    }
    std::string wholeData, wholeReplies;
    PcTelnetDecode(whole, bytes, length, wholeData, wholeReplies);

    PcTelnetState cut;
    PcTelnetStart(cut);
    if (askType) {
        PcTelnetAskTerminalType(cut);
        PcTelnetAskWindowAndCharset(cut);
    }
    std::string cutData, cutReplies;
    for (std::size_t at = 0, n = 0; at < length; ++n) {
        std::size_t piece = std::min(length - at, (step * (n % 3 + 1)) % 11 + 1);
        PcTelnetDecode(cut, bytes + at, piece, cutData, cutReplies);
        at += piece;
    }
    if (cutData != wholeData || cutReplies != wholeReplies || !SameState(cut, whole))
        Fail("the pieces decode differently from the whole");
    if (wholeData.size() > length) Fail("more data out than bytes in");
    int nameRequests = 0, charsetOffers = 0;
    if (!WellFormedReplies(wholeReplies, nameRequests, charsetOffers)) Fail("a malformed reply");
    // Each answer is owed to a command of at least three bytes; the name is asked for once.
    if (wholeReplies.size() - 6 * nameRequests - 25 * charsetOffers > length)
        Fail("more replies than commands");
    if (nameRequests > (askType ? 1 : 0)) Fail("the name asked for more than once");
    if (charsetOffers > (askType ? 1 : 0)) Fail("the character sets offered more than once");
    if (whole.Charset.size() > PcTelnetState::TerminalTypeLimit) Fail("a character set too long");
    if (!askType && (whole.CharsetAnswered || whole.WindowAnswered))
        Fail("an answer taken that was not asked for");
    if (!AgreesOnlyToItsOwnOptions(whole)) Fail("an option agreed that is not offered");
    if (whole.TerminalType.size() > PcTelnetState::TerminalTypeLimit) Fail("a name too long");
    if (!askType && whole.TypeAnswered) Fail("a terminal type taken that was not asked for");

    // What the encoder puts on the line decodes to the bytes given, except that CR LF arrives
    // as the one CR that a telnet line end stands for.
    PcTelnetState out, in;
    PcTelnetStart(in);
    std::string line, expected, back, replies;
    for (std::size_t i = 0; i < length; ++i) {
        PcTelnetEncode(out, bytes[i], line);
        if (!(bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r'))
            expected += static_cast<char>(bytes[i]);
    }
    PcTelnetEndCr(out, line);
    PcTelnetDecode(in, reinterpret_cast<const unsigned char*>(line.data()), line.size(), back,
                   replies);
    if (back != expected || !replies.empty() || in.InPhase != PcTelnetState::Data)
        Fail("encoded data does not decode to itself");

    // Runs encode as the same bytes one by one do, wherever the runs are cut.
    PcTelnetState runs;
    std::string byRuns;
    for (std::size_t at = 0, n = 0; at < length; ++n) {
        std::size_t piece = std::min(length - at, (step * (n % 5 + 1)) % 13 + 1);
        PcTelnetEncode(runs, bytes + at, piece, byRuns);
        at += piece;
    }
    PcTelnetEndCr(runs, byRuns);
    if (byRuns != line) Fail("a run encodes otherwise than its bytes");
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzTelnetFilter(data, size);
}
#endif
