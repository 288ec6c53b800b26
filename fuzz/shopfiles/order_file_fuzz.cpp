// Any bytes as an order file (one an editor, a mail or a disk fault left): read whole or cut
// into pieces anywhere, the reader gives the same entries, numbered from 1, each bounded; the
// text and CSV forms hold no control code but their line ends, the JSON form none at all.
//
// Input: the first byte sets the size of the pieces (1 to 64); the rest is the file.
#include "shopfiles/shopfiles_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "order file fuzz: %s\n", why);
    std::abort();
}

std::vector<OrderEntryRead> Read(const char* bytes, std::size_t size, std::size_t piece) {
    OrderReader reader;
    std::vector<OrderEntryRead> done;
    for (std::size_t at = 0; at < size; at += piece)
        OrderReaderFeed(reader, bytes + at, size - at < piece ? size - at : piece, done);
    OrderReaderFinish(reader, done);
    return done;
}

// No byte below 20h nor DEL, but for the line ends that the form writes.
bool Harmless(const std::string& text, bool crlf) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') continue;
        if (crlf && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool Bounded(const std::vector<OrderPair>& pairs) {
    if (pairs.size() > OrderPairLimit) return false;
    for (const OrderPair& pair : pairs)
        if (pair.Name.size() > OrderLineLimit || pair.Value.size() > OrderLineLimit) return false;
    return true;
}
} // namespace

int FuzzOrderFile(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t piece = data[0] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    --size;
    std::vector<OrderEntryRead> whole = Read(bytes, size, size ? size : 1);
    std::vector<OrderEntryRead> cut = Read(bytes, size, piece);
    if (whole.size() != cut.size()) Fail("pieces give another number of entries");
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const OrderEntryRead& e = whole[i];
        if (e.Number != static_cast<long long>(i) + 1) Fail("entries not numbered from 1");
        std::string json = OrderEntryJson(e);
        if (json != OrderEntryJson(cut[i])) Fail("pieces give another entry");
        if (!Harmless(json, false) || json.find('\n') != std::string::npos)
            Fail("a JSON entry holds a control code");
        if (!Harmless(OrderEntryText(e), false)) Fail("the text holds a control code");
        std::string csv = OrderEntryCsv(e);
        if (!Harmless(csv, true)) Fail("the CSV holds a control code");
        if (csv.find("\r\n") != csv.size() - 2) Fail("a CSV row of more than one line");
        if (!Bounded(e.Answers) || !Bounded(e.Fields) || e.Amounts.size() > 6 ||
            e.Stamp.size() > OrderLineLimit)
            Fail("an entry beyond its bounds");
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzOrderFile(data, size);
}
#endif
