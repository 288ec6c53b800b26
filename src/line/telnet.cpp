// Telnet on a raw connection: commands and option negotiation are taken out of what the
// caller sends, data going out is escaped. The door acts as a character-at-a-time server that
// echoes itself: it offers ECHO and SUPPRESS-GO-AHEAD, asks for SUPPRESS-GO-AHEAD, and
// refuses every other option. Negotiation follows RFC 1143, so no request is ever answered
// twice and no loop can start.
#include "line/telnet_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
constexpr unsigned char Cr = 13;
constexpr unsigned char Lf = 10;

// What the client's window and character set subnegotiations may hold.
constexpr std::size_t CharsetLimit = PcTelnetState::TerminalTypeLimit;
// The character sets offered, the one the door speaks first: separator ';', then the names.
constexpr char CharsetsOffered[] = ";UTF-8;IBM437;CP437";

// CHARSET only once it was offered.
bool WeOffer(const PcTelnetState& s, unsigned char option) {
    return ((option == TelnetOptEcho || option == TelnetOptSga) && s.Offering) ||
           (option == TelnetOptCharset && s.CharsetAsked);
}

// The terminal type and the window only once they were asked for.
bool PeerMay(const PcTelnetState& s, unsigned char option) {
    return (option == TelnetOptSga && s.Offering) ||
           (option == TelnetOptTerminalType && s.TypeAsked) ||
           (option == TelnetOptNaws && s.WindowAsked) ||
           (option == TelnetOptNewEnviron && s.UserAsked && !s.UserAnswered);
}

void Reply(std::string& replies, unsigned char verb, unsigned char option) {
    replies += static_cast<char>(TelnetIac);
    replies += static_cast<char>(verb);
    replies += static_cast<char>(option);
}

// A refusal goes once per option: asked again, the option gets no further reply.
void RefuseOnce(std::bitset<256>& refused, unsigned char verb, unsigned char option,
                std::string& replies) {
    if (refused[option]) return;
    refused[option] = true;
    Reply(replies, verb, option);
}

// A request to turn one side of an option on or off: that side's state, whether this end
// allows it on, and the verbs that agree to and refuse it being on.
void Negotiate(PcTelnetState::Option& state, std::bitset<256>& refused, bool allowed, bool on,
               unsigned char agree, unsigned char refuse, unsigned char option,
               std::string& replies) {
    if (on) {
        if (state == PcTelnetState::No) {
            if (allowed) {
                state = PcTelnetState::Yes;
                Reply(replies, agree, option);
            } else {
                RefuseOnce(refused, refuse, option, replies);
            }
        } else {
            state = PcTelnetState::Yes; // agreement with our request, or already on
        }
    } else {
        if (state == PcTelnetState::Yes) RefuseOnce(refused, refuse, option, replies);
        state = PcTelnetState::No; // refusal of our request needs no answer
    }
}

void AskForUser(std::string& replies) {
    const unsigned char ask[] = {
        TelnetIac, TelnetSb, TelnetOptNewEnviron, TelnetEnvSend, TelnetEnvVar, 'U', 'S',
        'E',       'R',      TelnetIac,           TelnetSe};
    replies.append(reinterpret_cast<const char*>(ask), sizeof ask);
}

// The USER variable of a NEW-ENVIRON IS or INFO list (the bytes after IS or INFO); found is
// false when the list does not hold it.
std::string UserOfEnvironment(const std::string& list, bool& found) {
    found = false;
    std::string name, value, user;
    bool inValue = false, isVar = false;
    auto finish = [&] {
        if (isVar && name == "USER") {
            found = true;
            user = value;
        }
        name.clear();
        value.clear();
        inValue = false;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto c = static_cast<unsigned char>(list[i]);
        if (c == TelnetEnvVar || c == TelnetEnvUserVar) {
            finish();
            isVar = c == TelnetEnvVar;
        } else if (c == TelnetEnvValue) {
            inValue = true;
        } else {
            if (c == TelnetEnvEsc && i + 1 < list.size()) c = static_cast<unsigned char>(list[++i]);
            (inValue ? value : name) += static_cast<char>(c);
        }
    }
    finish();
    return user;
}

void AskForTheName(std::string& replies) {
    replies += static_cast<char>(TelnetIac);
    replies += static_cast<char>(TelnetSb);
    replies += static_cast<char>(TelnetOptTerminalType);
    replies += static_cast<char>(TelnetTypeSend);
    replies += static_cast<char>(TelnetIac);
    replies += static_cast<char>(TelnetSe);
}

// The peer's WILL or WONT: about the peer's side of an option.
void PeerSide(PcTelnetState& s, unsigned char option, bool will, std::string& replies) {
    bool wasOn = s.Peers[option] == PcTelnetState::Yes;
    Negotiate(s.Peers[option], s.RefusedWill, PeerMay(s, option), will, TelnetDo, TelnetDont,
              option, replies);
    if (option == TelnetOptNaws && s.WindowAsked && !will) s.WindowAnswered = true;
    if (option == TelnetOptNewEnviron && s.UserAsked && !s.UserAnswered) {
        if (s.Peers[option] == PcTelnetState::Yes && !wasOn)
            AskForUser(replies);
        else if (!will)
            s.UserAnswered = true; // refused: a guest
    }
    if (option != TelnetOptTerminalType || !s.TypeAsked || s.TypeAnswered) return;
    if (s.Peers[option] == PcTelnetState::Yes && !wasOn)
        AskForTheName(replies);
    else if (!will)
        s.TypeAnswered = true; // refused: no name will come
}

int TwoBytes(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) * 256 + static_cast<unsigned char>(bytes[at + 1]);
}

// The client's window (every report, it may change) and its answer to the character sets
// offered (the first only).
void EndOtherSub(PcTelnetState& s) {
    // The environment's IS (the answer) or INFO (a change).
    if (s.SubOption == TelnetOptNewEnviron && s.UserAsked && !s.SubBytes.empty()) {
        auto kind = static_cast<unsigned char>(s.SubBytes[0]);
        if (kind == TelnetEnvIs || kind == TelnetEnvInfo) {
            bool found = false;
            std::string user = UserOfEnvironment(s.SubBytes.substr(1), found);
            if (found) s.User = user;
            if (kind == TelnetEnvIs) s.UserAnswered = true;
        }
    }
    if (s.SubOption == TelnetOptNaws && s.WindowAsked && s.SubBytes.size() == 4 &&
        s.Peers[TelnetOptNaws] == PcTelnetState::Yes) {
        s.Columns = TwoBytes(s.SubBytes, 0);
        s.Rows = TwoBytes(s.SubBytes, 2);
        s.WindowAnswered = true;
    }
    if (s.SubOption == TelnetOptCharset && s.CharsetAsked && !s.CharsetAnswered &&
        s.Ours[TelnetOptCharset] == PcTelnetState::Yes && !s.SubBytes.empty()) {
        auto kind = static_cast<unsigned char>(s.SubBytes[0]);
        if (kind == TelnetCharsetAccepted) s.Charset = s.SubBytes.substr(1, CharsetLimit);
        if (kind == TelnetCharsetAccepted || kind == TelnetCharsetRejected)
            s.CharsetAnswered = true;
    }
}

// The end of a subnegotiation: the terminal type's IS, the first one only.
void EndSub(PcTelnetState& s) {
    EndOtherSub(s);
    if (s.SubOption == TelnetOptTerminalType && s.TypeAsked && !s.TypeAnswered &&
        s.Peers[TelnetOptTerminalType] == PcTelnetState::Yes && !s.SubBytes.empty() &&
        static_cast<unsigned char>(s.SubBytes[0]) == TelnetTypeIs) {
        s.TerminalType = s.SubBytes.substr(1, PcTelnetState::TerminalTypeLimit);
        s.TypeAnswered = true;
    }
    s.SubBytes.clear();
}

// At most one byte more than is kept of each, so that a longer one is seen as such.
void KeepSubByte(PcTelnetState& s, unsigned char b) {
    std::size_t limit = s.SubOption == TelnetOptTerminalType ? PcTelnetState::TerminalTypeLimit
                        : s.SubOption == TelnetOptCharset    ? CharsetLimit
                        : s.SubOption == TelnetOptNaws       ? 4
                        : s.SubOption == TelnetOptNewEnviron
                            ? PcTelnetState::SubnegotiationLimit - 1
                            : 0;
    if (limit > 0 && s.SubBytes.size() <= limit) s.SubBytes += static_cast<char>(b);
}

void OfferCharsets(std::string& replies) {
    replies += static_cast<char>(TelnetIac);
    replies += static_cast<char>(TelnetSb);
    replies += static_cast<char>(TelnetOptCharset);
    replies += static_cast<char>(TelnetCharsetRequest);
    replies += CharsetsOffered;
    replies += static_cast<char>(TelnetIac);
    replies += static_cast<char>(TelnetSe);
}

// The peer's DO or DONT: about our side of an option.
void OurSide(PcTelnetState& s, unsigned char option, bool doIt, std::string& replies) {
    bool wasOn = s.Ours[option] == PcTelnetState::Yes;
    Negotiate(s.Ours[option], s.RefusedDo, WeOffer(s, option), doIt, TelnetWill, TelnetWont, option,
              replies);
    if (option != TelnetOptCharset || !s.CharsetAsked || s.CharsetAnswered) return;
    if (s.Ours[option] == PcTelnetState::Yes && !wasOn)
        OfferCharsets(replies);
    else if (!doIt)
        s.CharsetAnswered = true; // refused: the name or the probe decides
}
} // namespace

std::string PcTelnetStart(PcTelnetState& state) {
    state = PcTelnetState();
    state.Offering = true;
    std::string offers;
    Reply(offers, TelnetWill, TelnetOptEcho);
    Reply(offers, TelnetWill, TelnetOptSga);
    Reply(offers, TelnetDo, TelnetOptSga);
    state.Ours[TelnetOptEcho] = PcTelnetState::WantYes;
    state.Ours[TelnetOptSga] = PcTelnetState::WantYes;
    state.Peers[TelnetOptSga] = PcTelnetState::WantYes;
    return offers;
}

void PcTelnetDecode(PcTelnetState& s, const unsigned char* bytes, std::size_t size,
                    std::string& data, std::string& replies) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = bytes[i];
        switch (s.InPhase) {
        case PcTelnetState::Data:
            if (b == TelnetIac) {
                s.Heard = true;
                s.InPhase = PcTelnetState::Command;
            } else if (s.InCr && (b == Lf || b == 0)) {
                s.InCr = false; // CR LF and CR NUL are one CR
            } else {
                s.InCr = b == Cr;
                data += static_cast<char>(b);
            }
            break;
        case PcTelnetState::Command:
            s.InPhase = PcTelnetState::Data;
            switch (b) {
            case TelnetIac:
                s.InCr = false;
                data += static_cast<char>(TelnetIac);
                break;
            case TelnetWill:
                s.InPhase = PcTelnetState::Will;
                break;
            case TelnetWont:
                s.InPhase = PcTelnetState::Wont;
                break;
            case TelnetDo:
                s.InPhase = PcTelnetState::Do;
                break;
            case TelnetDont:
                s.InPhase = PcTelnetState::Dont;
                break;
            case TelnetSb:
                s.InPhase = PcTelnetState::Sub;
                break;
            default: // NOP, data mark, break, go ahead and the editing commands: nothing to do
                break;
            }
            break;
        case PcTelnetState::Will:
        case PcTelnetState::Wont:
            PeerSide(s, b, s.InPhase == PcTelnetState::Will, replies);
            s.InPhase = PcTelnetState::Data;
            break;
        case PcTelnetState::Do:
        case PcTelnetState::Dont:
            OurSide(s, b, s.InPhase == PcTelnetState::Do, replies);
            s.InPhase = PcTelnetState::Data;
            break;
        case PcTelnetState::Sub: // the option's number; only the terminal type's is read
            s.SubBytes.clear();
            s.SubOption = b;
            s.InPhase = b == TelnetIac ? PcTelnetState::SubCommand : PcTelnetState::SubBody;
            break;
        case PcTelnetState::SubBody:
            if (b == TelnetIac)
                s.InPhase = PcTelnetState::SubCommand;
            else
                KeepSubByte(s, b);
            break;
        case PcTelnetState::SubCommand:
            if (b == TelnetSe) {
                EndSub(s);
                s.InPhase = PcTelnetState::Data;
            } else {
                if (b == TelnetIac) KeepSubByte(s, b);
                s.InPhase = PcTelnetState::SubBody;
            }
            break;
        }
    }
}

void PcTelnetEncode(PcTelnetState& s, unsigned char byte, std::string& out) {
    if (s.OutCr && byte != Lf) out += '\0';
    s.OutCr = byte == Cr;
    out += static_cast<char>(byte);
    if (byte == TelnetIac) out += static_cast<char>(TelnetIac);
}

void PcTelnetEncode(PcTelnetState& s, const unsigned char* bytes, std::size_t size,
                    std::string& out) {
    std::size_t i = 0;
    while (i < size) {
        // Bytes that need nothing go as they are, in one piece.
        std::size_t plain = i;
        if (!s.OutCr)
            while (plain < size && bytes[plain] != Cr && bytes[plain] != TelnetIac)
                ++plain;
        out.append(reinterpret_cast<const char*>(bytes + i), plain - i);
        i = plain;
        if (i < size) PcTelnetEncode(s, bytes[i++], out);
    }
}

void PcTelnetEndCr(PcTelnetState& s, std::string& out) {
    if (s.OutCr) out += '\0';
    s.OutCr = false;
}

std::string PcTelnetAskTerminalType(PcTelnetState& s) {
    s.TypeAsked = true;
    if (s.Peers[TelnetOptTerminalType] != PcTelnetState::No) return std::string();
    s.Peers[TelnetOptTerminalType] = PcTelnetState::WantYes;
    std::string request;
    Reply(request, TelnetDo, TelnetOptTerminalType);
    return request;
}

std::string PcTelnetAskWindowAndCharset(PcTelnetState& s) {
    std::string request;
    s.WindowAsked = true;
    if (s.Peers[TelnetOptNaws] == PcTelnetState::No) {
        s.Peers[TelnetOptNaws] = PcTelnetState::WantYes;
        Reply(request, TelnetDo, TelnetOptNaws);
    }
    s.CharsetAsked = true;
    if (s.Ours[TelnetOptCharset] == PcTelnetState::No) {
        s.Ours[TelnetOptCharset] = PcTelnetState::WantYes;
        Reply(request, TelnetWill, TelnetOptCharset);
    }
    return request;
}

bool PcTelnetAllAnswered(const PcTelnetState& s) {
    return (!s.TypeAsked || s.TypeAnswered) && (!s.WindowAsked || s.WindowAnswered) &&
           (!s.CharsetAsked || s.CharsetAnswered);
}

std::string PcTelnetAskUser(PcTelnetState& s) {
    s.UserAsked = true;
    if (s.Peers[TelnetOptNewEnviron] != PcTelnetState::No) return std::string();
    s.Peers[TelnetOptNewEnviron] = PcTelnetState::WantYes;
    std::string request;
    Reply(request, TelnetDo, TelnetOptNewEnviron);
    return request;
}

namespace {
constexpr int LearntWindowLimit = 9999;

std::string CleanName(const std::string& name) {
    std::string clean;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._+-/", c) != nullptr)
            if (c != 0 && clean.size() < PcTelnetState::TerminalTypeLimit) clean += c;
    return clean;
}

// The value of key= among the text's words; false when the word is missing.
bool LearntValue(const std::string& text, const std::string& key, std::string& value) {
    std::string words = " " + text + " ";
    std::size_t at = words.find(" " + key + "=");
    if (at == std::string::npos) return false;
    at += key.size() + 2;
    value = words.substr(at, words.find(' ', at) - at);
    return true;
}

bool LearntWindow(const std::string& value, int& columns, int& rows) {
    std::size_t x = value.find('x');
    auto number = [](const std::string& digits, int& out) {
        if (digits.empty() || digits.size() > 4 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoi(digits);
        return true;
    };
    return x != std::string::npos && number(value.substr(0, x), columns) &&
           number(value.substr(x + 1), rows);
}

// The peer's side after a question put by another program on the same connection.
PcTelnetState::Option Learnt(bool answered) {
    return answered ? PcTelnetState::Yes : PcTelnetState::WantYes;
}
} // namespace

std::string PcTelnetLearnt(const PcTelnetState& s) {
    int columns = std::min(std::max(s.Columns, 0), LearntWindowLimit);
    int rows = std::min(std::max(s.Rows, 0), LearntWindowLimit);
    return "type=" + CleanName(s.TerminalType) + " charset=" + CleanName(s.Charset) +
           " window=" + std::to_string(columns) + "x" + std::to_string(rows);
}

bool PcTelnetTakeLearnt(PcTelnetState& s, const std::string& learnt) {
    std::string type, charset, window;
    int columns = 0, rows = 0;
    if (learnt.size() > 200 || !LearntValue(learnt, "type", type) ||
        !LearntValue(learnt, "charset", charset) || !LearntValue(learnt, "window", window) ||
        !LearntWindow(window, columns, rows))
        return false;
    s.TypeAsked = s.TypeAnswered = true;
    s.TerminalType = CleanName(type);
    s.Peers[TelnetOptTerminalType] = Learnt(!s.TerminalType.empty());
    s.WindowAsked = s.WindowAnswered = true;
    s.Columns = columns;
    s.Rows = rows;
    s.Peers[TelnetOptNaws] = Learnt(columns > 0 || rows > 0);
    s.CharsetAsked = s.CharsetAnswered = true;
    s.Charset = CleanName(charset);
    s.Ours[TelnetOptCharset] = Learnt(!s.Charset.empty());
    return true;
}
