// Any bytes as the configuration file: it loads as a reader of its lines sees them (CR, CR LF
// or LF ends, Ctrl-Z ends the file, long lines cut), every text within its limit, headings of
// exactly 50 characters, 1 to 25 entries with their letters, and the main menu drawn from it
// takes its keys.
#include "../exit_trap.h"
#include "../scratch_dir.h"
#include "door/door.h"
#include "door/door_internal.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "configuration file fuzz: %s\n", why);
    std::abort();
}

const std::string& ConfigPath() {
    static std::string path = [] {
        std::string made = FuzzMakeScratchDir("vendrix-fuzz-config-");
        if (made.empty()) Fail("no scratch directory");
        return made + "/VENDRIX.CFG";
    }();
    return path;
}

// The file's lines, read on their own: where each line ends and what of it is kept.
struct LineReader {
    const std::string& Bytes;
    std::size_t At = 0;
    bool Ended = false;

    int Peek() {
        if (Ended || At >= Bytes.size()) return -1;
        auto c = static_cast<unsigned char>(Bytes[At]);
        if (c == 0x1A) {
            Ended = true;
            return -1;
        }
        return c;
    }
    bool AtEnd() { return Peek() < 0; }
    std::string Line(std::size_t keep) {
        std::string line;
        for (int c; (c = Peek()) >= 0;) {
            ++At;
            if (c == '\r') {
                if (Peek() == '\n') ++At;
                break;
            }
            if (c == '\n') break;
            if (line.size() < keep) line += static_cast<char>(c);
        }
        return line;
    }
};

std::string Centred(const std::string& text) {
    if (text.size() >= 50) return text;
    std::size_t left = (50 - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(50 - left - text.size(), ' ');
}
} // namespace

int FuzzConfigFile(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* f = std::fopen(ConfigPath().c_str(), "wb");
    if (!f) Fail("cannot write the file");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    static std::string console;
    console.clear();
    PcConsoleCapture(&console);
    SessionInit();
    TermInit();
    DoorInit();
    DoorSession.ConfigFileName = ConfigPath();
    PcSetExitHook(nullptr);
    // The menu drawn from the file is left with Q, as a caller would.
    PcKeyboardInject("q");
    bool exited = FuzzRunUntilExit([] {
        ResetMenuState();
        LoadConfig();
        CentreHeadings();
        MainMenu();
    });
    PcConsoleCapture(nullptr);
    if (exited || !QuitRequested) Fail("the door ended or the menu did not take Q");

    LineReader reader{bytes};
    if (DoorConfig.BbsName != Centred(reader.Line(50))) Fail("BBS name");
    if (DoorConfig.MenuDescription != Centred(reader.Line(50))) Fail("menu description");
    int n = 0;
    do {
        ++n;
        const CatalogChoice& entry = DoorConfig.Entries[n];
        if (entry.Description != reader.Line(80).substr(0, 70)) Fail("description");
        if (entry.Path != reader.Line(80)) Fail("path");
        if (entry.Letter != "ABCDEFGHIJKLMNOPRSTUVWXYZ"[n - 1]) Fail("letter");
    } while (!reader.AtEnd() && n < 25);
    if (DoorConfig.ChoiceCount != n) Fail("entry count");
    if (console.find(" SELECT: ") == std::string::npos) Fail("no menu prompt");
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzConfigFile(data, size);
}
#endif
