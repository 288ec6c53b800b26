// Console bytes of any kind through the key decoder, as a code page 437 console and as a
// UTF-8 one: every call consumes something or asks for more, never more than it was given.
#include "pc/pc.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdlib>
#include <string>

int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int run = 0; run < 4; ++run) {
        const bool timedOut = run & 1, utf8 = run & 2;
        std::string rest = bytes;
        while (!rest.empty()) {
            PcKeyDecoderResult r = utf8 && static_cast<unsigned char>(rest[0]) >= 0x80
                                       ? PcDecodeUtf8Key(rest, timedOut)
                                       : PcDecodeKey(rest, timedOut);
            if (r.Consumed < 0 || static_cast<std::size_t>(r.Consumed) > rest.size()) std::abort();
            if (r.Consumed == 0) {
                if (timedOut) std::abort(); // after the timeout every byte must be taken
                break;
            }
            rest.erase(0, static_cast<std::size_t>(r.Consumed));
        }
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzKeyDecoder(data, size);
}
#endif
