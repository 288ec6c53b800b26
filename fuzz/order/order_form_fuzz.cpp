// Any order control file, answered with any keys: the form asks its items until the keys run
// out, and what it writes to UserInfo.Dat and Shopper.Dat is the same whole lines in both, each
// an item's text, " - " and a non-empty answer of printable characters (code page 437 letters
// included) without small letters a to z.
//
// Input: the control file, a NUL, then the caller's keys (at most KeyLimit of them).
#include "../exit_trap.h"
#include "../scratch_dir.h"
#include "door/door.h"
#include "order/order.h"
#include "order/order_internal.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "order form fuzz: %s\n", why);
    std::abort();
}

constexpr std::size_t KeyLimit = 256;

PcTextFile ControlFile, UserFile, LogFile;

const std::string& FuzzDir() {
    static std::string dir = [] {
        std::string made = FuzzMakeScratchDir("vendrix-fuzz-order-");
        if (made.empty()) Fail("no scratch directory");
        return made;
    }();
    return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot write a file");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail("cannot read a file");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

void CloseIfOpen(PcTextFile& file) {
    if (file.IsOpen) PcTextClose(file);
}

// The texts of the control file's items, read on their own: the mark line, the length line
// after "!" and "$", and the text line after every mark but "^" (CR, CR LF or LF ends a line,
// Ctrl-Z ends the file, a text keeps its first 80 characters).
std::vector<std::string> ItemTexts(const std::string& control) {
    std::size_t at = 0;
    bool ended = false;
    auto peek = [&]() -> int {
        if (ended || at >= control.size()) return -1;
        auto c = static_cast<unsigned char>(control[at]);
        if (c == 0x1A) ended = true;
        return ended ? -1 : c;
    };
    auto line = [&](std::size_t keep) {
        std::string text;
        for (int c; (c = peek()) >= 0;) {
            ++at;
            if (c == '\r') {
                if (peek() == '\n') ++at;
                break;
            }
            if (c == '\n') break;
            if (text.size() < keep) text += static_cast<char>(c);
        }
        return text;
    };
    std::vector<std::string> texts;
    while (peek() >= 0) {
        std::string mark = line(255);
        char m = mark.empty() ? '\r' : mark[0];
        if (m == '!' || m == '$') line(255);
        if (m != '^') texts.push_back(line(80));
    }
    return texts;
}

// Every line ends with CR LF and is an item's text, " - " and a non-empty answer of printable
// characters (32 to 126 and 128 to 254) without small letters a to z.
bool AnswerLinesWhole(const std::string& text, const std::string& control) {
    const std::vector<std::string> items = ItemTexts(control);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return false;
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        bool known = false;
        for (const std::string& item : items) {
            if (line.size() <= item.size() + 3 || line.compare(0, item.size(), item) != 0 ||
                line.compare(item.size(), 3, " - ") != 0)
                continue;
            bool printable = true;
            for (std::size_t i = item.size() + 3; i < line.size(); ++i) {
                auto c = static_cast<unsigned char>(line[i]);
                if (c < 32 || c == 127 || c == 255 || (c >= 'a' && c <= 'z')) printable = false;
            }
            known = known || printable;
        }
        if (!known) return false;
    }
    return true;
}
} // namespace

int FuzzOrderForm(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string control = input.substr(0, nul);
    const std::string keys =
        nul == std::string::npos ? std::string() : input.substr(nul + 1, KeyLimit);
    const std::string dir = FuzzDir();
    WriteFile(dir + "/TEST.CTL", control);

    static std::string console;
    console.clear();
    PcConsoleCapture(&console);
    SessionInit();
    TermInit();
    DoorInit();
    OrderInit();
    PcSetExitHook(nullptr);
    PcClearFlushHooks();
    PcKeyboardInject(keys);
    FuzzRunUntilExit([&] {
        if (PcTextOpenRead(ControlFile, dir + "/TEST.CTL", PcReadWrite) != DosOk ||
            PcTextCreate(UserFile, dir + "/UserInfo.Dat") != DosOk ||
            PcTextCreate(LogFile, dir + "/Shopper.Dat") != DosOk)
            Fail("cannot open the files");
        AskOrderForm(ControlFile, UserFile, LogFile);
    });
    // The form ended or the keys ran out (the call ended): the files hold what was written.
    if (FuzzRunUntilExit([] {
            CloseIfOpen(ControlFile);
            CloseIfOpen(UserFile);
            CloseIfOpen(LogFile);
        }))
        Fail("closing the files ended the door");
    PcConsoleCapture(nullptr);

    std::string user = ReadFile(dir + "/UserInfo.Dat");
    if (ReadFile(dir + "/Shopper.Dat") != user) Fail("Shopper.Dat differs from UserInfo.Dat");
    if (!AnswerLinesWhole(user, control)) {
        std::fprintf(stderr, "UserInfo.Dat:\n%s\n", user.c_str());
        Fail("an answer line is not whole");
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzOrderForm(data, size);
}
#endif
