// The program's one wait: registered sources are served in their order, once each, and every
// descriptor they give wakes the wait, however many there are.
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// The sources of these tests stay registered for the whole program (the table keeps what it
// is given); they act only while a test has them on.
bool SourcesOn = false;
std::vector<std::string> Served;

bool PrepareLate() {
    if (SourcesOn) Served.push_back("late");
    return false;
}
bool PrepareEarly() {
    if (SourcesOn) Served.push_back("early");
    return false;
}
void ServiceLate() {
    if (SourcesOn) Served.push_back("late after");
}
void ServiceEarly() {
    if (SourcesOn) Served.push_back("early after");
}

const LoopSource Late = {70, 0, PrepareLate, nullptr, nullptr, nullptr, nullptr, ServiceLate};
const LoopSource Early = {60, 0, PrepareEarly, nullptr, nullptr, nullptr, nullptr, ServiceEarly};

// Many pipes at once, more than any fixed table of the old wait held.
constexpr int ManyPipes = 40;
int PipeEnds[ManyPipes][2];
bool PipesOn = false;
int PipesServed = 0;

int PipeDescriptors(pollfd* fds, int max) {
    if (!PipesOn) return 0;
    int n = 0;
    for (int i = 0; i < ManyPipes && n < max; ++i)
        fds[n++] = {PipeEnds[i][0], POLLIN, 0};
    return n;
}
void PipeService() {
    if (PipesOn) ++PipesServed;
}
const LoopSource Pipes = {80,      ManyPipes, nullptr,    nullptr, PipeDescriptors,
                          nullptr, nullptr,   PipeService};

class Loop : public ::testing::Test {
  protected:
    void SetUp() override {
        PcForgetSettings();
        PcKeyboardInject(""); // the test program's own standard input is no keyboard here
        Served.clear();
    }
    void TearDown() override {
        SourcesOn = false;
        PipesOn = false;
    }
};

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}
} // namespace

TEST_F(Loop, SourcesAreServedInTheirOrderOnceEachWhateverTheOrderOfRegistering) {
    LoopRegister(Late);
    LoopRegister(Early);
    LoopRegister(Late); // again: still once
    SourcesOn = true;
    LoopWait(1);
    SourcesOn = false;
    EXPECT_EQ(Served, (std::vector<std::string>{"early", "late", "early after", "late after"}));
}

TEST_F(Loop, TheLastOfManyDescriptorsWakesTheWait) {
    for (auto& ends : PipeEnds)
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    LoopRegister(Pipes);
    PipesOn = true;
    ASSERT_EQ(write(PipeEnds[ManyPipes - 1][1], "x", 1), 1);
    auto start = std::chrono::steady_clock::now();
    LoopWait(20000);
    // Woken by the byte, not by the end of the wait (a generous bound on a busy machine).
    EXPECT_LT(ElapsedMs(start), 10000);
    EXPECT_EQ(PipesServed, 1);
    PipesOn = false;
    for (auto& ends : PipeEnds) {
        close(ends[0]);
        close(ends[1]);
    }
}
