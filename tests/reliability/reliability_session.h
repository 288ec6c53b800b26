// Calls against the demo catalogue, end to end: the door runs in a scratch directory holding
// a copy of demo/ (or, as one node of a board, beside a shared copy), the caller is on
// COM1 over a socket, and the test types what the caller types and reads the files the door
// leaves.
#pragma once

#include "../order/shop_table.h"
#include "door_harness.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace reliability {

// The prompts that the scripts wait for.
inline const std::string ColourPrompt = "Select ANSI Color? [Y/N] ";
inline const std::string EnterPrompt = "ENTER\x1b[00;37m > "; // monochrome
inline const std::string MainPrompt = " SELECT: ";
inline const std::string DatabasePrompt = "Enter Your Choice ";
inline const std::string ViewerPrompt = "[ + = Next, - = Previous, R=Record Number, Q = Quit ]: ";
inline const std::string RecordPrompt = "ENTER Record Number To View ";
inline const std::string KeywordPrompt = "Enter KEYWORD Or PHRASE To Search For (ENTER=Quit): ";
inline const std::string OccurrencePrompt = "[ + = Next Occurance, Q = Quit ]: ";
inline const std::string SkuPrompt = "Enter Full Or Partial SKU To Search For (ENTER=ABORT): ";
inline const std::string NextPrompt = "[ + = Next, Q = Quit ]: ";
inline const std::string CategoryPrompt = "Enter CATAGORY Name For Items To View (ENTER=ABORT): ";
inline const std::string Confirm = "]: \x1b[00;37m"; // the end of ", is this correct? [Y/N]: "
inline const std::string OrderSkuPrompt = "ENTER SKU Number Of Product To Order (ENTER=Abort): ";
inline const std::string OrderItemPrompt = "? [Y/N]: ";
inline const std::string QuantityPrompt = "How Many Would You Like To Order?: ";

// The order files' fixed lines, as the order tests write them out.
inline const std::string& LogTitle = shop_table::Title;
inline const std::string& ProductRule = shop_table::Product;
inline const std::string& EndRule = shop_table::End;
using shop_table::Lines;

inline std::string DemoDir() {
    return std::string(VENDRIX_SOURCE_DIR) + "/demo";
}

inline std::string ReadDemo(const std::string& name) {
    std::ifstream in(DemoDir() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The demo's catalogue files: the tables, the control files and the display files.
inline const std::vector<std::string>& DemoFiles() {
    static const std::vector<std::string> files = {"PARTS.DBF", "BOOKS.DBF", "MERCH.DBF",
                                                   "PARTS.CTL", "BOOKS.CTL", "Intro.ANS",
                                                   "Intro.ASC", "Help.ANS",  "Help.ASC"};
    return files;
}

// Copies the demo catalogue into dir (under sub, when given) with its configuration file.
inline void CopyDemo(const ScratchDir& dir, const std::string& sub = "") {
    for (const std::string& f : DemoFiles())
        dir.Write((sub.empty() ? "" : sub + "/") + f, ReadDemo(f));
    dir.Write("VENDRIX.CFG", ReadDemo("VENDRIX.CFG"));
}

// The configuration file of the demo with its paths in another directory.
inline std::string DemoConfigAt(const std::string& catalogue) {
    return "The Demo Board BBS\r\nOnline Shopping Mall\r\nComputer Parts And Modems\r\n" +
           catalogue + "/PARTS\r\nBooks And Manuals\r\n" + catalogue +
           "/BOOKS\r\nBoard Merchandise (browse only)\r\n" + catalogue + "/MERCH\r\n";
}

// The answers to the demo's PARTS.CTL, as the caller types them, and the lines they give.
inline const std::string PartsFormKeys = "jo\ry"       // YOUR FULL NAME
                                         "1 elm st\ry" // STREET ADDRESS
                                         "erie pa\ry"  // CITY AND STATE
                                         "16501\ry"    // ZIP CODE
                                         "8145551234y" // DAY PHONE
                                         "010270y"     // DATE OF BIRTH
                                         "\r";         // the pause after the comment
inline const std::string PartsAnswers =
    Lines({"YOUR FULL NAME - JO", "STREET ADDRESS - 1 ELM ST", "CITY AND STATE - ERIE PA",
           "ZIP CODE - 16501", "DAY PHONE - (814)555-1234", "DATE OF BIRTH (MM-DD-YY) - 01-02-70"});
// The caller's block of a call without a drop file, on the day the calls are set to.
inline const std::string ClockStart = "2024-03-05 14:05:00";
inline const std::string& UserHeader = shop_table::CallerBlock;

// The PARTS.DBF field lines of the 14.4 modem (record 1), and the amounts of n of them.
inline std::string ModemFields() {
    return std::string("CATAGORY\0\0\0", 11) + " --- MODEMS         \r\n" +
           std::string("SKU_NUMBER\0", 11) + " --- MDM-14400 \r\n" +
           std::string("DESCRIPT\0\0\0", 11) +
           " --- US Robotics Sportster 14.4 external modem    \r\n" +
           std::string("PRICE\0\0\0\0\0\0", 11) + " ---   129.95\r\n" +
           std::string("SHIPPING\0\0\0", 11) + " ---   8.50\r\n";
}

// One step of a caller's script: the keys, and what the caller sees once the door waits again.
struct Step {
    std::string Keys;
    std::string Then;
};
using Script = std::vector<Step>;

inline Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The demo's main menu, and the PARTS database's menu.
inline const Script MainMenuScript = {{"", ColourPrompt}, {"n", EnterPrompt}, {"\r", MainPrompt}};
inline const Script PartsScript = MainMenuScript + Script{{"a", DatabasePrompt}};
// From the database menu through the order form of PARTS.CTL to the SKU prompt.
inline const Script PartsFormScript = {
    {"!", Confirm},          {"y", "Full Name -> "},
    {"jo\r", Confirm},       {"y", "Address -> "},
    {"1 elm st\r", Confirm}, {"y", "State -> "},
    {"erie pa\r", Confirm},  {"y", "Zip Code -> "},
    {"16501\r", Confirm},    {"y", "Day Phone -> " + Sgr(White) + "("},
    {"8145551234", Confirm}, {"y", "(Mm-dd-yy) -> " + Sgr(White)},
    {"010270", Confirm},     {"y", EnterPrompt},
    {"\r", OrderSkuPrompt}};
// From the SKU prompt to the last pause of an order of two 14.4 modems.
inline const Script TwoModemsScript = {{"mdm-14400\r", OrderItemPrompt},
                                       {"y", QuantityPrompt},
                                       {"2\r", Confirm},
                                       {"y", "Order Placed! Thank You!"}};

// The product lines and amounts of two 14.4 modems, and their whole entries in the order
// file and the shopping log of a call that answered the form as above.
inline std::string TwoModemsLines() {
    return ModemFields() +
           Lines({" ", "       PRICE PER UNIT:     129.95", "         S/H PER UNIT:       8.50",
                  "             QUANTITY:        2", "TOTAL PRICE FOR ITEMS:     259.90",
                  "  TOTAL S/H FOR ITEMS:      17.00", "          TOTAL PRICE:     276.90"});
}
// path: the database's Path as the configuration file gives it.
inline std::string TwoModemsEntry(std::string path = "PARTS") {
    for (char& c : path)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return UserHeader + PartsAnswers + Lines({ProductRule, "DATABASE: " + path}) +
           TwoModemsLines() + Lines({EndRule});
}
inline std::string TwoModemsLog() {
    return Lines({LogTitle, ""}) + PartsAnswers + Lines({ProductRule}) + TwoModemsLines() +
           Lines({EndRule});
}

// Catagory.Dat after a category search of the demo's PARTS.DBF.
inline std::string PartsCategories() {
    std::string list = std::string(15, ' ') + std::string(10, '\xFE') + " CATAGORIES AVAILABLE " +
                       std::string(9, '\xFE') + "\r\n \r\n";
    for (const char* c : {"MODEMS", "SERIAL CARDS", "DRIVES", "MEMORY", "CABLES", "VIDEO"}) {
        std::string name = c;
        list += name + std::string(15 - name.size(), ' ') + "\r\n";
    }
    return list;
}

struct CallSetup {
    std::map<std::string, std::string> Env;
    std::vector<std::string> Args; // the command line (empty: COM1 or /L, and /J:VENDRIX.CFG)
    bool ComSocket = true;
    bool ComPty = false; // COM1 on a pty instead: a serial device without modem lines
    // Run the door as this user when the tests run as root (-1: as the tests).
    int RunAsUid = -1;
    // How long a step waits after its text has come, for the door to reach its key read.
    int SettleMs = 20;
};

class DemoCall {
  public:
    // A call in dir, whose catalogue the test has put there.
    DemoCall(const ScratchDir& dir, const CallSetup& setup = {}) : dir_(dir) { Start(setup); }

    ~DemoCall() {
        if (door && door->Running()) {
            kill(door->Pid(), SIGKILL);
            door->WaitExit(2000);
        }
    }

    const std::string& Out() const { return door->RemoteOutput(); }
    std::size_t Mark() const { return Out().size(); }
    void Type(const std::string& keys) { door->SendRemote(keys); }
    bool Wait(const std::string& text, std::size_t from, int ms = 5000) {
        return door->WaitRemote(text, ms, from);
    }
    // Types keys and waits for text after them; false (and a failure) on timeout.
    bool ExpectStep(const std::string& keys, const std::string& text, int ms = 5000) {
        std::size_t m = Mark();
        Type(keys);
        bool ok = Wait(text, m, ms);
        // A prompt may reach the caller a moment before the door discards typed-ahead keys.
        door->Pump(settleMs_);
        EXPECT_TRUE(ok) << "typed " << Escaped(keys) << ", waited for " << Escaped(text) << "\n"
                        << door->Describe();
        return ok;
    }
    // Every step of the script; false (with a failure) when one does not come.
    bool Run(const Script& script) {
        for (const reliability::Step& s : script)
            if (!ExpectStep(s.Keys, s.Then)) return false;
        return true;
    }
    // From the colour question through the intro to the main menu.
    bool ExpectMainMenu() {
        if (!Wait(ColourPrompt, 0)) {
            ADD_FAILURE() << "no colour question\n" << door->Describe();
            return false;
        }
        return ExpectStep("n", EnterPrompt) && ExpectStep("\r", MainPrompt);
    }
    void HangUp() { door->CloseRemote(); }
    std::string Describe() const { return door->Describe(); }

    std::unique_ptr<DoorProcess> door;

  private:
    void Start(const CallSetup& setup) {
        // A write to a line that the door has already dropped must fail, not end the test.
        signal(SIGPIPE, SIG_IGN);
        DoorRunOptions o;
        const bool remote = setup.ComSocket || setup.ComPty;
        o.Args = remote ? std::vector<std::string>{"/C:1", "/J:VENDRIX.CFG"}
                        : std::vector<std::string>{"/L", "/J:VENDRIX.CFG"};
        if (!setup.Args.empty()) o.Args = setup.Args;
        o.ComSocket = setup.ComSocket && !setup.ComPty;
        o.ComPty = setup.ComPty;
        o.Env = setup.Env;
        o.Env.emplace("VENDRIX_CLOCK_START", ClockStart);
        o.RunAsUid = setup.RunAsUid;
        settleMs_ = setup.SettleMs;
        door = std::make_unique<DoorProcess>(dir_, o);
    }

    const ScratchDir& dir_;
    int settleMs_ = 20;
};

// What the door itself writes: CSI sequences of digits and semicolons ending in m, H, J, K or D,
// and the cursor save and restore around the status line.
inline bool DoorOwnSequence(const std::string& s, std::size_t at, std::size_t& length) {
    if (s.compare(at, 2, "\x1b[") != 0) return false;
    std::size_t i = at + 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
        ++i;
    if (i >= s.size() || std::string("mHJKDsu").find(s[i]) == std::string::npos) return false;
    length = i + 1 - at;
    return true;
}

// The first control code in a screen's bytes that the door does not write itself, or npos.
inline std::size_t ForeignControl(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        if (c == 0x1B && DoorOwnSequence(s, i, length)) {
            i += length - 1;
            continue;
        }
        // A table's field names bring NULs, which a terminal passes over.
        if (c == 0 || c == '\r' || c == '\n' || c == '\b' || c == '\a') continue;
        if (c < 32 || c == 127) return i;
    }
    return std::string::npos;
}

// The local console's terminal settings are as the harness made them.
inline bool ConsoleRestored(const DoorProcess& door) {
    termios a = door.ConsoleModeBefore(), b = door.ConsoleModeNow();
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

inline bool RunningAsRoot() {
    return geteuid() == 0;
}

// Gives the tree to the unprivileged user that a door runs as in the permission tests.
inline void GiveTo(const std::string& path, int uid) {
    if (!RunningAsRoot()) return;
    if (chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)) != 0) return;
    if (std::filesystem::is_directory(path))
        for (auto& e : std::filesystem::recursive_directory_iterator(path)) {
            int r = chown(e.path().c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid));
            (void)r;
        }
}

} // namespace reliability
