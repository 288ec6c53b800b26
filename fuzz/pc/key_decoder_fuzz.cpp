// Console bytes of any kind through the key decoder: every call consumes something or asks
// for more, never more than it was given.
#include "pc/pc.h"

#include <cstdint>
#include <cstdlib>
#include <string>

int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool timedOut : {false, true}) {
        std::string rest = bytes;
        while (!rest.empty()) {
            PcKeyDecoderResult r = PcDecodeKey(rest, timedOut);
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
