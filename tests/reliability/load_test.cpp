// Many calls against the demo catalogue, one after another on one node and many at once on
// as many nodes sharing the catalogue: each caller browses, searches three ways, orders, orders
// again, reviews and leaves. No call fails, no door holds more descriptors or memory at the same
// point of a call than the first one did, and the shared order file holds every entry whole.
//
// The normal run makes a short series; VENDRIX_LOAD_CALLS=n and VENDRIX_LOAD_NODES=m make the
// long one (bench/load/run-load.sh runs 500 calls and 16 nodes and prints the figures).
#include "reliability_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>

using namespace reliability;

namespace {
int Setting(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

// One round at the database menu: the viewer, the three searches, an order of two modems.
Script Round(bool firstOrder) {
    Script round = {{"a", ViewerPrompt},      {"+", ViewerPrompt},   {"-", ViewerPrompt},
                    {"q", DatabasePrompt},    {"b", KeywordPrompt},  {"modem\r", OccurrencePrompt},
                    {"+", OccurrencePrompt},  {"q", DatabasePrompt}, {"d", SkuPrompt},
                    {"ram\r", NextPrompt},    {"q", DatabasePrompt}, {"c", CategoryPrompt},
                    {"cables\r", NextPrompt}, {"q", DatabasePrompt}};
    if (firstOrder) {
        round = round + PartsFormScript;
    } else {
        round.push_back(Step{"!", Confirm});
        round.push_back(Step{"y", OrderSkuPrompt});
    }
    round = round + TwoModemsScript;
    round.push_back(Step{"\r", DatabasePrompt});
    return round;
}

struct Sample {
    long Fds = 0;
    long RssKb = 0;
};

Sample Measure(pid_t pid) {
    Sample s;
    std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(fdDir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++s.Fds;
        closedir(d);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) s.RssKb = std::atol(line.c_str() + 6);
    return s;
}

// What one call measured at the database menu after each of its two orders.
struct CallResult {
    bool Completed = false;
    Sample AfterFirst, AfterSecond;
    double Seconds = 0;
};

// The shop that every node orders from.
struct Shop {
    Shop() {
        for (const std::string& f : DemoFiles())
            if (f.find(".DBF") != std::string::npos || f.find(".CTL") != std::string::npos)
                dir.Write(f, ReadDemo(f));
    }
    ScratchDir dir;
};

// A node's working directory: its configuration file pointing at the shop, the display files.
void PrepareNode(const ScratchDir& node, const Shop& shop) {
    node.Write("VENDRIX.CFG", DemoConfigAt(shop.dir.Path()));
    for (const char* display : {"Intro.ANS", "Intro.ASC", "Help.ANS", "Help.ASC"})
        node.Write(display, ReadDemo(display));
}

CallSetup LoadSetup() {
    CallSetup setup;
    setup.SettleMs = 5;
    return setup;
}

// Runs a started call to its end.
CallResult ExpectCallRuns(DemoCall& call) {
    CallResult r;
    auto start = std::chrono::steady_clock::now();
    if (!call.Run(MainMenuScript + Script{{"a", DatabasePrompt}} + Round(true))) return r;
    r.AfterFirst = Measure(call.door->Pid());
    if (!call.Run(Round(false) +
                  Script{{"$", " to continue?"}, {"\r", EnterPrompt}, {"\r", DatabasePrompt}}))
        return r;
    r.AfterSecond = Measure(call.door->Pid());
    if (!call.Run({{"q", MainPrompt}, {"q", "Returning To The BBS..."}})) return r;
    int code = call.door->WaitExit(5000);
    EXPECT_EQ(code, 0) << call.Describe();
    r.Completed = code == 0;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// The order file holds exactly n whole entries of two modems, in whatever order of nodes.
void ExpectWholeEntries(const Shop& shop, std::size_t n) {
    const std::string orders = shop.dir.Read("PARTS.ord");
    const std::string entry = TwoModemsEntry(shop.dir.Path() + "/PARTS");
    std::size_t whole = 0, at = 0;
    while (at < orders.size() && orders.compare(at, entry.size(), entry) == 0) {
        ++whole;
        at += entry.size();
    }
    EXPECT_EQ(at, orders.size()) << "an entry not whole at byte " << at << ": "
                                 << Escaped(orders.substr(at, 200));
    EXPECT_EQ(whole, n);
}

struct Figures {
    long FirstFds = 0, MaxFds = 0, MinFds = 0;
    long FirstRss = 0, MaxRss = 0, MaxGrowthInCall = 0;
    double MaxSeconds = 0, TotalSeconds = 0;
};

Figures Summarise(const std::vector<CallResult>& results) {
    Figures f;
    f.FirstFds = f.MinFds = f.MaxFds = results.front().AfterFirst.Fds;
    f.FirstRss = results.front().AfterFirst.RssKb;
    for (const CallResult& r : results) {
        for (const Sample& s : {r.AfterFirst, r.AfterSecond}) {
            f.MaxFds = std::max(f.MaxFds, s.Fds);
            f.MinFds = std::min(f.MinFds, s.Fds);
            f.MaxRss = std::max(f.MaxRss, s.RssKb);
        }
        f.MaxGrowthInCall = std::max(f.MaxGrowthInCall, r.AfterSecond.RssKb - r.AfterFirst.RssKb);
        f.MaxSeconds = std::max(f.MaxSeconds, r.Seconds);
        f.TotalSeconds += r.Seconds;
    }
    return f;
}

void Report(const char* what, std::size_t calls, const Figures& f, double wall) {
    std::printf("%s: %zu calls in %.1f s (longest call %.2f s); descriptors %ld..%ld (first %ld); "
                "VmRSS first %ld KiB, highest %ld KiB, most growth within a call %ld KiB\n",
                what, calls, wall, f.MaxSeconds, f.MinFds, f.MaxFds, f.FirstFds, f.FirstRss,
                f.MaxRss, f.MaxGrowthInCall);
}

// Descriptors: the same at the same point of every call. Memory: within a band of the first
// call's, and not rising from the first order of a call to its second.
void ExpectNoGrowth(const Figures& f) {
    EXPECT_EQ(f.MaxFds, f.FirstFds);
    EXPECT_EQ(f.MinFds, f.FirstFds);
    EXPECT_LE(f.MaxRss, f.FirstRss + 512);
    EXPECT_LE(f.MaxGrowthInCall, 256);
}
} // namespace

TEST(Load, CallsOneAfterAnotherOnOneNode) {
    const int calls = Setting("VENDRIX_LOAD_CALLS", 6);
    Shop shop;
    ScratchDir node;
    PrepareNode(node, shop);
    std::vector<CallResult> results;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        DemoCall call(node, LoadSetup());
        results.push_back(ExpectCallRuns(call));
        ASSERT_TRUE(results.back().Completed) << "call " << i + 1;
        // The closing has reset the node's log for the next caller.
        ASSERT_EQ(node.Read("Shopper.Dat"), Lines({LogTitle, ""})) << "call " << i + 1;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f = Summarise(results);
    Report("in a row", results.size(), f, wall);
    ExpectNoGrowth(f);
    ExpectWholeEntries(shop, 2 * results.size());
}

TEST(Load, CallsAtOnceOnNodesSharingTheCatalogue) {
    const int nodes = Setting("VENDRIX_LOAD_NODES", 16);
    const int rounds = Setting("VENDRIX_LOAD_ROUNDS", 1);
    Shop shop;
    std::vector<std::unique_ptr<ScratchDir>> dirs;
    for (int i = 0; i < nodes; ++i) {
        dirs.push_back(std::make_unique<ScratchDir>());
        PrepareNode(*dirs.back(), shop);
    }
    std::vector<CallResult> results;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        // Every door is started before the callers begin, from this thread alone: the
        // harness forks, and a fork beside running threads is not safe.
        std::vector<std::unique_ptr<DemoCall>> calls;
        for (int i = 0; i < nodes; ++i)
            calls.push_back(
                std::make_unique<DemoCall>(*dirs[static_cast<std::size_t>(i)], LoadSetup()));
        std::vector<CallResult> roundResults(static_cast<std::size_t>(nodes));
        std::vector<std::thread> callers;
        for (int i = 0; i < nodes; ++i)
            callers.emplace_back([&, i] {
                roundResults[static_cast<std::size_t>(i)] =
                    ExpectCallRuns(*calls[static_cast<std::size_t>(i)]);
            });
        for (std::thread& t : callers)
            t.join();
        for (int i = 0; i < nodes; ++i)
            EXPECT_TRUE(roundResults[static_cast<std::size_t>(i)].Completed)
                << "node " << i + 1 << " of round " << round + 1;
        results.insert(results.end(), roundResults.begin(), roundResults.end());
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f = Summarise(results);
    Report("at once", results.size(), f, wall);
    ExpectNoGrowth(f);
    ExpectWholeEntries(shop, 2 * results.size());
}
