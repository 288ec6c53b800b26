// A caller's order dialogues, end to end: the door runs in a scratch directory with a small
// shop (table, control file), the caller picks the shop on the main menu and presses "!" on
// its database menu; the test types what the caller types over the COM line and reads the
// order files the door leaves.
#pragma once

#include "door_harness.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace order_e2e {

inline const std::string Title =
    "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>";
inline const std::string Product =
    "*----------------------------- Product Data -----------------------------*";
inline const std::string End =
    "*---------------------------------- END ---------------------------------*";
inline const std::string Confirm = ", is this correct? ";
// The start of an editor's first pass, which follows the discarding of typed-ahead keys.
inline const std::string White = "\x1b[00;37m";

inline std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

inline std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/tests/order/fixtures/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// SHOP.DBF's field lines of a record (1 to 3), names with their NULs, texts padded.
inline std::string ShopFields(int record) {
    const char* const texts[3][5] = {
        {"MODEMS    ", "A1234567", "14.4K Fax Modem     ", "   99.95", "  5.00"},
        {"CABLES    ", "A12     ", "Serial Cable        ", "   12.50", "  1.25"},
        {"DISKS     ", "B-77    ", "Box Of Disks        ", "    5.00", "  0.00"},
    };
    const std::string names[5] = {
        std::string("CATAGORY\0\0\0", 11), std::string("SKU_NUMBER\0", 11),
        std::string("DESCRIPT\0\0\0", 11), std::string("PRICE\0\0\0\0\0\0", 11),
        std::string("SHIPPING\0\0\0", 11)};
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += names[i] + " --- " + texts[record - 1][i] + "\r\n";
    return out;
}

// The one-space line and the six amount lines, values as written.
inline std::string Amounts(const std::string& price, const std::string& shipping,
                           const std::string& quantity, const std::string& priceTotal,
                           const std::string& shippingTotal, const std::string& total) {
    return Lines({" ", "       PRICE PER UNIT: " + price, "         S/H PER UNIT: " + shipping,
                  "             QUANTITY: " + quantity, "TOTAL PRICE FOR ITEMS: " + priceTotal,
                  "  TOTAL S/H FOR ITEMS: " + shippingTotal, "          TOTAL PRICE: " + total});
}

struct CallOptions {
    bool OverCom = true;
    std::string ControlFile = "!\r\n20\r\nYOUR NAME\r\n";
    std::string ClockStart = "2024-03-05 14:05:00";
    std::map<std::string, std::string> Env;
    std::string WorkDir; // the door's working directory inside the scratch one ("" = itself)
    std::string ShopPath = "SHOP"; // the database's Path in the configuration file
};

class OrderCall {
  public:
    explicit OrderCall(const CallOptions& options = {}) : OrderCall(nullptr, options) {}
    // A call that shares the shop of another scratch directory (several nodes of one board).
    OrderCall(const ScratchDir* shared, const CallOptions& options) : options_(options) {
        // A write to a line that the door has already hung up must fail, not end the test.
        signal(SIGPIPE, SIG_IGN);
        const ScratchDir& shop = shared ? *shared : dir;
        if (!shared) {
            shop.Write("SHOP.DBF", Fixture("SHOP.DBF"));
            shop.Write("SHOP.CTL", options.ControlFile);
        }
        std::string path = shared ? shared->File(options.ShopPath) : options.ShopPath;
        dir.Write("x.cfg", "Night Owl BBS\r\nOnline Shopping Mall\r\nThe Shop\r\n" + path +
                               "\r\nThe Other Shop\r\nOTHER\r\n");
        DoorRunOptions o;
        o.Args = options.OverCom ? std::vector<std::string>{"/C:1", "/J:x.cfg"}
                                 : std::vector<std::string>{"/L", "/J:x.cfg"};
        o.ComSocket = options.OverCom;
        o.Env = options.Env;
        o.Env["VENDRIX_CLOCK_START"] = options.ClockStart;
        door = std::make_unique<DoorProcess>(dir, o);
    }
    ~OrderCall() {
        if (door->Running()) {
            kill(door->Pid(), SIGKILL);
            door->WaitExit(2000);
        }
    }

    const std::string& Out() const {
        return options_.OverCom ? door->RemoteOutput() : door->LocalOutput();
    }
    std::size_t Mark() const { return Out().size(); }
    void Type(const std::string& keys) {
        if (options_.OverCom)
            door->SendRemote(keys);
        else
            door->TypeLocal(keys);
    }
    bool Wait(const std::string& text, std::size_t from, int ms = 5000) {
        return options_.OverCom ? door->WaitRemote(text, ms, from)
                                : door->WaitLocal(text, ms, from);
    }
    // Types keys and waits for text to appear after them; false (and a failure) on timeout.
    bool Step(const std::string& keys, const std::string& text, int ms = 5000) {
        std::size_t m = Mark();
        Type(keys);
        bool ok = Wait(text, m, ms);
        // A prompt may reach the caller a moment before the door discards typed-ahead keys.
        door->Pump(20);
        EXPECT_TRUE(ok) << "typed " << Escaped(keys) << ", waited for " << Escaped(text) << "\n"
                        << door->Describe();
        return ok;
    }
    // From the start of the door to the "Ready To Place An Order" question of the shop.
    bool ToReady() {
        if (!Wait("Select ANSI Color? [Y/N] ", 0)) {
            ADD_FAILURE() << door->Describe();
            return false;
        }
        return Step("n", " SELECT: ") && Step("A", "]: ") && Step("!", Confirm);
    }
    // The caller hangs up (the line drops carrier).
    void HangUp() {
        if (options_.OverCom)
            door->CloseRemote();
        else
            kill(door->Pid(), SIGHUP);
    }
    std::string Describe() const { return door->Describe(); }

    ScratchDir dir;
    std::unique_ptr<DoorProcess> door;

  private:
    CallOptions options_;
};

} // namespace order_e2e
