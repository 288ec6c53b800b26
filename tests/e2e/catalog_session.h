// A caller's visit to one database of the catalogue, end to end: the door runs in a scratch
// directory with the chosen tables, the database is picked on the main menu, and the test
// types keys and reads what the caller received.
#pragma once

#include "door_harness.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace catalog_e2e {

// The caller's side: the COM line (the sysop's console gets the same bytes).
inline constexpr bool OverComLine = true;

// The prompts that the tests wait for.
inline const std::string MenuPrompt = "Enter Your Choice ";
inline const std::string ViewerPrompt = "[ + = Next, - = Previous, R=Record Number, Q = Quit ]: ";
inline const std::string OccurrencePrompt = "[ + = Next Occurance, Q = Quit ]: ";
inline const std::string NextPrompt = "[ + = Next, Q = Quit ]: ";
inline const std::string EnterPrompt = "ENTER" + Sgr(White) + " > "; // monochrome
inline const std::string KeywordPrompt = "Enter KEYWORD Or PHRASE To Search For (ENTER=Quit): ";
inline const std::string SkuPrompt = "Enter Full Or Partial SKU To Search For (ENTER=ABORT): ";
inline const std::string CategoryPrompt = "Enter CATAGORY Name For Items To View (ENTER=ABORT): ";

// The ENTER prompt of a monochrome call, up to the key.
inline const std::string EnterPromptBytes =
    "\r\n" + Sgr(White) + "< " + Sgr(White) + "ENTER" + Sgr(White) + " > ";

inline std::string FixturePath(const std::string& table) {
    return std::string(VENDRIX_SOURCE_DIR) + "/tests/catalog/fixtures/" + table + ".dbf";
}

// Bytes as the caller receives them: the local console homes the cursor after each clear,
// which the door's own stream does not hold.
inline std::string CallerBytes(std::string bytes) {
    const std::string homed = "\x1b[2J\x1b[H";
    for (std::size_t at = bytes.find(homed); at != std::string::npos; at = bytes.find(homed, at))
        bytes.erase(at + 4, 3);
    return bytes;
}

class CatalogVisit {
  public:
    // Copies the tables (fixture names) into the scratch directory as <NAME>.DBF and lists
    // them in the configuration file in that order, letters A, B, ...
    // With overLine false the visit is the sysop's, on the local console (/L). wiring, when
    // given, is COM1's setting in place of fd:3 (a terminal profile after it, say).
    // comSendBuffer, when given, is the door's send buffer on the line (a small one fills).
    explicit CatalogVisit(const std::vector<std::string>& tables, bool colour = false,
                          bool overLine = OverComLine, const std::string& wiring = "",
                          int comSendBuffer = 0)
        : remote(overLine) {
        std::string cfg = "Night Owl BBS\r\nOnline Shopping Mall\r\n";
        for (const std::string& t : tables) {
            std::filesystem::copy_file(FixturePath(t), dir.File(Upper(t) + ".DBF"));
            cfg += "The " + t + " table\r\n" + Upper(t) + "\r\n";
        }
        dir.Write("x.cfg", cfg);
        DoorRunOptions o;
        o.Args = remote ? std::vector<std::string>{"/C:1", "/J:x.cfg"}
                        : std::vector<std::string>{"/L", "/J:x.cfg"};
        o.ComSocket = remote;
        o.ComSendBuffer = comSendBuffer;
        o.Env["VENDRIX_CLOCK_START"] = "2026-03-01 00:05:00";
        if (!wiring.empty()) o.Env["VENDRIX_COM1"] = wiring;
        door = std::make_unique<DoorProcess>(dir, o);
        EXPECT_TRUE(Wait("Select ANSI Color? [Y/N] ")) << door->Describe();
        Type(colour ? "y" : "n");
        EXPECT_TRUE(Wait(" SELECT: ")) << door->Describe();
    }
    ~CatalogVisit() {
        if (door->Running()) {
            kill(door->Pid(), SIGTERM);
            door->WaitExit(2000);
        }
    }

    static std::string Upper(std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }

    const std::string& Out() const { return remote ? door->RemoteOutput() : door->LocalOutput(); }
    std::size_t Mark() const { return Out().size(); }
    // The caller's bytes since the mark.
    std::string Since(std::size_t mark) const { return CallerBytes(Out().substr(mark)); }
    void Type(const std::string& keys) {
        if (remote)
            door->SendRemote(keys);
        else
            door->TypeLocal(keys);
    }
    // Types keys while the door is held up by its own output: nothing is read for a while,
    // so the line and the console fill and the door waits to send in the middle of its work,
    // however fast it is; the keys are then waiting when it goes on. Call it right after the
    // keys that start the work, before anything of it is read (reading drains the line).
    void TypeWhileTheOutputIsFull(const std::string& keys) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Type(keys);
        // The door's hardware thread takes the keys in meanwhile, also on a loaded machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // A line typed at a line prompt.
    void TypeLine(const std::string& text) { Type(text + "\r"); }
    bool Wait(const std::string& text, std::size_t from = 0, int ms = 5000) {
        return remote ? door->WaitRemote(text, ms, from) : door->WaitLocal(text, ms, from);
    }
    // Types keys and waits for text to appear after them.
    bool TypeAndWait(const std::string& keys, const std::string& text, int ms = 5000) {
        std::size_t m = Mark();
        Type(keys);
        bool ok = Wait(text, m, ms);
        door->Pump(30);
        return ok;
    }
    // Waits until the door has been quiet for a moment (it waits for a key).
    void Settle(int ms = 100) { door->Pump(ms); }

    // Picks the database with its letter and waits for the database menu's prompt.
    bool Pick(char letter) { return TypeAndWait(std::string(1, letter), MenuPrompt); }
    // Types keys and returns the caller's bytes until text has appeared (empty on timeout).
    std::string ExpectExchange(const std::string& keys, const std::string& text, int ms = 5000) {
        std::size_t m = Mark();
        Type(keys);
        if (!Wait(text, m, ms)) {
            ADD_FAILURE() << "no " << Escaped(text) << " after " << Escaped(keys) << "\n"
                          << Describe();
            return "";
        }
        door->Pump(30);
        return Since(m);
    }
    // One screen row as the caller sees it.
    std::string Row(int row) const {
        std::string screen = Screen();
        std::size_t at = 0;
        for (int r = 0; r < row && at != std::string::npos; ++r) {
            at = screen.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) return "";
        return screen.substr(at, screen.find('\n', at) - at);
    }
    // The screen as the caller sees it.
    // The caller's terminal homes the cursor on a clear, as ANSI.SYS does.
    std::string Screen() const {
        std::string bytes = Out();
        for (std::size_t at = bytes.find(ClearSequence); at != std::string::npos;
             at = bytes.find(ClearSequence, at + 1))
            if (bytes.compare(at + 4, 3, "\x1b[H") != 0) bytes.insert(at + 4, "\x1b[H");
        VtScreen screen(25, 80, true);
        screen.Feed(Cp437ToUtf8Text(bytes));
        return screen.Text();
    }
    std::string Describe() const { return door->Describe(); }

    bool remote;
    ScratchDir dir;
    std::unique_ptr<DoorProcess> door;
};

} // namespace catalog_e2e
