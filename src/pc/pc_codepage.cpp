// Code page 437: its characters in UTF-8, and a UTF-8 character back to its byte.
#include "pc/pc.h"

#include "pc/pc_cp437.inc"

PcKeyDecoderResult PcDecodeUtf8Key(const std::string& bytes, bool timedOut) {
    if (bytes.empty()) return {0, 0};
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (first < 0xC0 || first > 0xF4) return {1, 0xFFFF}; // a stray continuation byte
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return {timedOut ? static_cast<int>(i) : 0, 0xFFFF};
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return {static_cast<int>(i), 0xFFFF};
    }
    for (int c = 0x80; c <= 0xFF; ++c)
        if (bytes.compare(0, length, PcCp437ToUtf8[c]) == 0)
            return {static_cast<int>(length), static_cast<std::uint16_t>(c)};
    return {static_cast<int>(length), 0xFFFF};
}
