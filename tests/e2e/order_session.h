// A caller's order dialogues, end to end: the door runs in a scratch directory with a small
// shop (table, control file), the caller picks the shop on the main menu and presses "!" on
// its database menu; the test types what the caller types over the COM line and reads the
// order files the door leaves.
#pragma once

#include "../order/shop_table.h"
#include "door_harness.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace order_e2e {

using namespace shop_table;

inline const std::string Confirm = ", is this correct? ";

struct CallOptions {
    bool OverCom = true;
    std::string ControlFile = "!\r\n20\r\nYOUR NAME\r\n";
    std::string ClockStart = "2024-03-05 14:05:00";
    std::map<std::string, std::string> Env;
    std::string WorkDir; // the door's working directory inside the scratch one ("" = itself)
    std::string ShopPath = "SHOP"; // the database's Path in the configuration file
    long long FileSizeLimit = -1;  // the door's ulimit -f in bytes (-1: none of its own)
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
            shop.Write("SHOP.DBF", ReadFixture("SHOP.DBF"));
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
        o.FileSizeLimit = options.FileSizeLimit;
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
    bool ExpectStep(const std::string& keys, const std::string& text, int ms = 5000) {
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
    bool ExpectReady() {
        if (!Wait("Select ANSI Color? [Y/N] ", 0)) {
            ADD_FAILURE() << door->Describe();
            return false;
        }
        return ExpectStep("n", " SELECT: ") && ExpectStep("A", "]: ") && ExpectStep("!", Confirm);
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

// Several doors at once (the nodes of one board ordering into one file)

inline std::string FixedAmount(double v, int width, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, v);
    return buffer;
}

// The entry of node n that orders quantity boxes of disks at 5.00 from the shop table.
inline std::string ExpectedNodeEntry(const std::string& upperPath, int n, int quantity) {
    return CallerBlock +
           Lines({"YOUR NAME - NODE" + std::to_string(n), Product, "DATABASE: " + upperPath}) +
           ShopFields(3) +
           Amounts(FixedAmount(5, 10, 2), FixedAmount(0, 10, 2), FixedAmount(quantity, 8, 0),
                   FixedAmount(5.0 * quantity, 10, 2), FixedAmount(0, 10, 2),
                   FixedAmount(5.0 * quantity, 10, 2)) +
           Lines({End});
}

// Every node types its keys (node n's from keys(n)), then every node waits up to ms for its
// text: the nodes go through the dialogue side by side.
inline bool ExpectAllStep(std::vector<std::unique_ptr<OrderCall>>& calls,
                          const std::function<std::string(int)>& keys, const std::string& then,
                          int ms = 10000) {
    std::vector<std::size_t> marks;
    for (auto& c : calls)
        marks.push_back(c->Mark());
    for (std::size_t i = 0; i < calls.size(); ++i)
        calls[i]->Type(keys(static_cast<int>(i) + 1));
    bool ok = true;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        bool seen = calls[i]->Wait(then, marks[i], ms);
        EXPECT_TRUE(seen) << "node " << i + 1 << " waited for " << Escaped(then) << "\n"
                          << calls[i]->Describe();
        ok = ok && seen;
    }
    // A prompt may reach a caller a moment before the door discards typed-ahead keys.
    calls.front()->door->Pump(20);
    return ok;
}

} // namespace order_e2e
