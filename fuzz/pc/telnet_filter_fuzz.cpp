// Whatever a caller's telnet client sends, cut into pieces anywhere: the input filter takes out
// every command whole however the pieces fall, answers only with well-formed negotiation and
// never more of it than it was sent, agrees to no option it does not offer, and gives back the
// data that its own encoder put on the line.
#include "pc/pc_uart.h"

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

// The replies are IAC WILL/WONT/DO/DONT option triples and nothing else.
bool WellFormedReplies(const std::string& replies) {
    if (replies.size() % 3 != 0) return false;
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        auto iac = static_cast<unsigned char>(replies[i]);
        auto verb = static_cast<unsigned char>(replies[i + 1]);
        if (iac != TelnetIac || verb < TelnetWill || verb > TelnetDont) return false;
    }
    return true;
}

bool AgreesOnlyToItsOwnOptions(const PcTelnetState& s) {
    for (int option = 0; option < 256; ++option) {
        if (s.Ours[option] == PcTelnetState::Yes && option != TelnetOptEcho &&
            option != TelnetOptSga)
            return false;
        if (s.Peers[option] == PcTelnetState::Yes && option != TelnetOptSga) return false;
    }
    return true;
}

bool SameState(const PcTelnetState& a, const PcTelnetState& b) {
    return a.InPhase == b.InPhase && a.InCr == b.InCr &&
           std::memcmp(a.Ours, b.Ours, sizeof a.Ours) == 0 &&
           std::memcmp(a.Peers, b.Peers, sizeof a.Peers) == 0;
}
} // namespace

int FuzzTelnetFilter(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the stream is cut: the hardware thread gets whatever the
    // line has at each wake-up.
    const std::size_t step = data[0] % 7 + 1;
    const unsigned char* bytes = data + 1;
    const std::size_t length = size - 1;

    PcTelnetState whole;
    PcTelnetStart(whole);
    std::string wholeData, wholeReplies;
    PcTelnetDecode(whole, bytes, length, wholeData, wholeReplies);

    PcTelnetState cut;
    PcTelnetStart(cut);
    std::string cutData, cutReplies;
    for (std::size_t at = 0, n = 0; at < length; ++n) {
        std::size_t piece = std::min(length - at, (step * (n % 3 + 1)) % 11 + 1);
        PcTelnetDecode(cut, bytes + at, piece, cutData, cutReplies);
        at += piece;
    }
    if (cutData != wholeData || cutReplies != wholeReplies || !SameState(cut, whole))
        Fail("the pieces decode differently from the whole");
    if (wholeData.size() > length) Fail("more data out than bytes in");
    if (!WellFormedReplies(wholeReplies)) Fail("a malformed reply");
    // Each answer is owed to a command of at least three bytes.
    if (wholeReplies.size() > length) Fail("more replies than commands");
    if (!AgreesOnlyToItsOwnOptions(whole)) Fail("an option agreed that is not offered");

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
