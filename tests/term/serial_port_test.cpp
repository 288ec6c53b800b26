// The serial port driver and the call guard on a real line (a socketpair through the
// emulated UART): the receive ring, purging, line input with echo, telnet, carrier, the
// transmitter stall, and the pure parts of the guard (seconds, minutes left). On the fake
// modem: carrier through DCD, flow control through CTS, and F9 dropping DTR.
#include "line/line.h"
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
std::string Pattern(std::size_t n, int seed = 0) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('!' + (i * 7 + static_cast<std::size_t>(seed)) % 90);
    return s;
}

// The door's COM1 on one end of a socketpair, the test as the caller on the other.
struct CallerLine {
    int Caller = -1;
    int Door = -1;

    void ExpectOpened(const std::string& options = "") {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        Caller = sv[0];
        Door = sv[1];
        setenv("VENDRIX_COM1", ("fd:" + std::to_string(Door) + options).c_str(), 1);
        DoorSession.LocalMode = false;
        DoorSession.LocalEcho = true;
        PortOpen();
    }
    void ExpectSent(const std::string& bytes) const {
        ASSERT_EQ(write(Caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string Receive(int timeoutMs = 200) const {
        PcSerialDrain();
        std::string got;
        pollfd p = {Caller, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0) {
            char buf[65536];
            ssize_t n = read(Caller, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            timeoutMs = 20;
        }
        return got;
    }
    void HangUp() {
        close(Caller);
        Caller = -1;
    }
    void Close() {
        DoorReleasePort();
        PcSerialDetach();
        PcSerialInitDefaults();
        for (int* fd : {&Caller, &Door})
            if (*fd >= 0) close(*fd);
        Caller = Door = -1;
        unsetenv("VENDRIX_COM1");
    }
};

class SerialPort : public testing::Test {
  protected:
    void SetUp() override {
        PcSerialDetach();
        PcSerialInitDefaults();
        SessionInit();
        TermInit();
        PcConsoleCapture(&console);
    }
    void TearDown() override {
        line.Close();
        PcConsoleCapture(nullptr);
        SessionInit();
        TermInit();
    }
    CallerLine line;
    std::string console;
};

TEST_F(SerialPort, OpenTakesThePortOverAsTheDriverDoes) {
    std::uint8_t maskBefore = PcPortIn(PicMasterData);
    line.ExpectOpened();
    EXPECT_EQ(PcGetVector(0x0C), &PortIrqHandler);
    EXPECT_EQ(PcPortIn(PicMasterData), maskBefore & 0xEF);
    EXPECT_EQ(PcPortIn(0x3F8 + UartIer), UartIerRdi);
    EXPECT_EQ(PcPortIn(0x3F8 + UartMcr), UartMcrDtr | UartMcrRts | UartMcrOut2);
    EXPECT_EQ(SerialState.RxRing[1], ' ');
    EXPECT_EQ(SerialState.RxRing[1024], ' ');
    DoorReleasePort();
    DoorReleasePort(); // any number of times
    EXPECT_EQ(PcGetVector(0x0C), nullptr);
    // Released, not hung up: DTR and the receive set-up stay as they were.
    EXPECT_EQ(PcPortIn(0x3F8 + UartMcr), UartMcrDtr | UartMcrRts | UartMcrOut2);
    EXPECT_TRUE(CarrierDetected());
}

TEST_F(SerialPort, RingKeepsTheFirst1024BytesAndDropsTheRest) {
    line.ExpectOpened();
    const std::string sent = Pattern(1030);
    line.ExpectSent(sent);
    PcSerialSettle();
    EXPECT_EQ(SerialState.RxCount, 1024);
    EXPECT_EQ(SerialState.RxHead, 1);
    std::string got;
    while (PortByteReady())
        got += static_cast<char>(PortReadByte());
    EXPECT_EQ(got, sent.substr(0, 1024));
    EXPECT_EQ(PortReadByte(), 0); // empty: 0, nothing changes
    EXPECT_EQ(SerialState.RxCount, 0);
    EXPECT_EQ(SerialState.RxTail, 1);
    line.ExpectSent("next");
    PcSerialSettle();
    got.clear();
    while (PortByteReady())
        got += static_cast<char>(PortReadByte());
    EXPECT_EQ(got, "next");
}

TEST_F(SerialPort, RingWrapsInArrivalOrder) {
    line.ExpectOpened();
    std::string got;
    const std::string first = Pattern(1000), second = Pattern(100, 5);
    line.ExpectSent(first);
    PcSerialSettle();
    while (PortByteReady())
        got += static_cast<char>(PortReadByte());
    line.ExpectSent(second);
    PcSerialSettle();
    EXPECT_EQ(SerialState.RxHead, 1100 - 1024 + 1);
    while (PortByteReady())
        got += static_cast<char>(PortReadByte());
    EXPECT_EQ(got, first + second);
}

TEST_F(SerialPort, PurgeNeverHalfCountsAByteArrivingMeanwhile) {
    line.ExpectOpened();
    std::atomic<bool> stop{false}, stopped{false};
    std::thread caller([&] {
        while (!stop) {
            line.ExpectSent(Pattern(37));
            std::this_thread::yield();
        }
        stopped = true;
    });
    // The count must always match what lies between tail and head.
    auto consistent = [] {
        int held = (SerialState.RxHead - SerialState.RxTail + 1024) % 1024;
        int count = SerialState.RxCount;
        return count == held || (count == 1024 && held == 0);
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int purges = 0, broken = 0;
    while (std::chrono::steady_clock::now() < end) {
        PortPurge();
        ++purges;
        for (int i = 0; i < 5 && PortByteReady(); ++i)
            PortReadByte();
        PcDisableInterrupts();
        if (!consistent()) ++broken;
        PcEnableInterrupts();
    }
    stop = true;
    while (!stopped) { // the caller may wait for room on the line
        PcSerialSettle();
        PortPurge();
    }
    caller.join();
    EXPECT_EQ(broken, 0) << "in " << purges << " purges";
    PortPurge();
    EXPECT_FALSE(PortByteReady());
}

TEST_F(SerialPort, ReadLineEchoesAndEdits) {
    struct Case {
        std::string Typed;
        std::string Text;
        std::string Echo;
    };
    const Case cases[] = {
        {"ab\bc\r", "ac", "ab\bc\r\n"},
        {"\b\ba\r", "a", "a\r\n"}, // BS on an empty line echoes nothing
        {"a\tb\x1b"
         "c\x80\xff"
         "d\r",
         "abcd", "abcd\r\n"},
        {"ab\x7f"
         "c\r",
         "ac", "ab\bc\r\n"}, // DEL, which terminals of today send for Backspace, is one too
        {std::string(300, 'x') + "\r", std::string(255, 'x'), std::string(300, 'x') + "\r\n"},
        {"\r", "", "\r\n"},
    };
    line.ExpectOpened();
    for (const Case& c : cases) {
        line.ExpectSent(c.Typed);
        std::string text = "junk";
        console.clear();
        DoorReadLine(text);
        EXPECT_EQ(text, c.Text) << testing::PrintToString(c.Typed);
        EXPECT_EQ(line.Receive(), c.Echo) << testing::PrintToString(c.Typed);
        EXPECT_EQ(console, c.Echo) << "the local mirror";
    }
}

TEST_F(SerialPort, ReadKeyTakesTheLineAndFlushDiscardsTheRest) {
    line.ExpectOpened();
    line.ExpectSent("Kz");
    PcSerialSettle();
    EXPECT_TRUE(DoorKeyPressed());
    EXPECT_EQ(DoorReadKey(), 'K');
    DoorFlushInput();
    EXPECT_FALSE(DoorKeyPressed());
}

TEST_F(SerialPort, TelnetLineGivesCleanInputAndEscapedOutput) {
    line.ExpectOpened(",telnet");
    EXPECT_EQ(line.Receive(), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    line.ExpectSent(std::string("\xff\xfd\x01\xff\xfb\x03"
                                "ab\r\0cd\r\n\xff\xff\r",
                                17));
    std::string first, second, third;
    DoorReadLine(first);
    DoorReadLine(second);
    DoorReadLine(third);
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "cd");
    EXPECT_EQ(third, ""); // 0xFF is not a line character
    EXPECT_EQ(line.Receive(), "ab\r\ncd\r\n\r\n");
    DoorWrite("\xff\r", false);
    DoorWrite("x", true);
    EXPECT_EQ(line.Receive(), std::string("\xff\xff\r\0x\r\n", 7));
}

TEST_F(SerialPort, CarrierFollowsTheConnectionUnlessUnwatched) {
    for (bool watch : {true, false}) {
        line.ExpectOpened();
        DoorSession.WatchCarrier = watch;
        EXPECT_TRUE(CarrierDetected());
        line.HangUp();
        bool carrier = true;
        for (int i = 0; i < 50 && carrier; ++i) {
            PcSerialSettle();
            carrier = CarrierDetected();
        }
        EXPECT_EQ(carrier, !watch) << "WatchCarrier " << watch;
        EndOnSignalReleaseOnCarrierLoss(); // gives the vector back once carrier is gone
        EXPECT_EQ(PcGetVector(0x0C) == nullptr, watch);
        line.Close();
    }
}

TEST_F(SerialPort, LocalModeTouchesNoHardware) {
    DoorSession.LocalMode = true;
    setenv("VENDRIX_COM1", "/nonexistent", 1);
    PortOpen();
    EXPECT_EQ(PcGetVector(0x0C), nullptr);
    EXPECT_EQ(PcPortIn(0x3F8 + UartLsr), 0xFF);
    EXPECT_EQ(CarrierDetected(), PcKeyboardPresent()); // the sysop's console is the line
    DoorReleasePort();
    unsetenv("VENDRIX_COM1");
}

// ---------------------------------------------------------------------------------------------
// Ends of the call while sending, in a child process of their own.

// Runs in the child: COM1 on a socketpair whose caller never reads, the clock fast.
void SendUntilTheCallEnds(bool hangUp) {
    setenv("VENDRIX_CLOCK_RATE", "200", 1);
    PcForgetSettings();
    dup2(2, 1); // the local console, for the test to read
    SessionInit();
    TermInit();
    CallerLine line;
    line.ExpectOpened();
    int caller = line.Caller;
    std::thread hangUpLater([caller, hangUp] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (hangUp) close(caller);
    });
    hangUpLater.detach();
    for (;;)
        DoorWrite("0123456789abcde", false); // short: nothing on the heap when the call ends
}

TEST(SerialPortEnd, CarrierLostWhileSendingEndsTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SendUntilTheCallEnds(true), testing::ExitedWithCode(0),
                "Program timeout\\.  Carrier Dropped\\.\r\nReturning control to BBS\\.");
}

TEST(SerialPortEnd, TransmitterStalledAMinuteEndsTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SendUntilTheCallEnds(false), testing::ExitedWithCode(0),
                "Program timeout\\.  No input for 2 minutes\\.\r\nReturning control to BBS\\.");
}

// ---------------------------------------------------------------------------------------------
// The door's COM1 on a modem: the lines that a socket or pty does not have.

PcFakeModem Modem;
int ModemAccesses = 0;
int CtsLowFor = 0;                   // CTS rises at this access (0: never)
std::size_t SentWhenCtsRose = 12345; // FromDoor's size at that moment
int DcdDropsAt = 0;                  // DCD falls at this access (0: never)

void ScriptedModem(PcFakeModem& m) {
    ++ModemAccesses;
    if (!m.Cts && ModemAccesses == CtsLowFor) {
        m.Cts = true;
        SentWhenCtsRose = m.FromDoor.size();
    }
    if (ModemAccesses == DcdDropsAt) m.Dcd = false;
}

void OpenOnTheModem() {
    Modem = PcFakeModem();
    Modem.OnAccess = ScriptedModem;
    ModemAccesses = 0;
    CtsLowFor = DcdDropsAt = 0;
    SentWhenCtsRose = 12345;
    PcSerialWireFakeModem(&Modem);
    DoorSession.LocalMode = false;
    DoorSession.LocalEcho = true;
    PortOpen();
}

class SerialModem : public SerialPort {
  protected:
    void TearDown() override {
        DoorReleasePort();
        PcSerialDetach();
        PcSerialInitDefaults();
        PcSerialWireFakeModem(nullptr);
        SerialPort::TearDown();
    }
};

TEST_F(SerialModem, CarrierFollowsDcdUnlessUnwatched) {
    for (bool watch : {true, false}) {
        OpenOnTheModem();
        DoorSession.WatchCarrier = watch;
        EXPECT_TRUE(CarrierDetected());
        Modem.Dcd = false; // the modem lost the caller; the line itself stays open
        EXPECT_EQ(CarrierDetected(), !watch) << "WatchCarrier " << watch;
        EndOnSignalReleaseOnCarrierLoss();
        EXPECT_EQ(PcGetVector(0x0C) == nullptr, watch);
        EXPECT_EQ(Modem.DtrDrops, 0) << "a carrier loss does not hang up";
        DoorReleasePort();
        PcSerialDetach();
        PcSerialInitDefaults();
    }
}

TEST_F(SerialModem, ReceivedBytesComeThroughTheInterruptAndEchoOnTheModem) {
    OpenOnTheModem();
    Modem.ToDoor = "ok\r";
    std::string text;
    DoorReadLine(text);
    EXPECT_EQ(text, "ok");
    PcSerialDrain();
    EXPECT_EQ(Modem.FromDoor, "ok\r\n");
}

TEST_F(SerialModem, FlowControlHoldsEachByteUntilCtsRises) {
    const struct {
        bool Flow;
        int CtsLowFor; // accesses; 0: CTS never rises
        std::size_t SentBeforeCts;
    } cases[] = {
        {true, 50, 0}, // /B: nothing leaves while CTS is low
        {false, 0, 3}, // without /B CTS is not looked at
        {true, 1, 0},  // CTS already up at the first look
    };
    for (const auto& c : cases) {
        OpenOnTheModem();
        DoorSession.FlowControl = c.Flow;
        Modem.Cts = false;
        ModemAccesses = 0;
        CtsLowFor = c.CtsLowFor;
        DoorWrite("abc", false);
        PcSerialDrain();
        EXPECT_EQ(Modem.FromDoor, "abc") << "flow " << c.Flow << " CTS after " << c.CtsLowFor;
        if (c.CtsLowFor > 0) {
            EXPECT_TRUE(Modem.Cts);
            EXPECT_EQ(SentWhenCtsRose, c.SentBeforeCts) << "CTS after " << c.CtsLowFor;
        } else {
            EXPECT_FALSE(Modem.Cts);
        }
        DoorReleasePort();
        PcSerialDetach();
        PcSerialInitDefaults();
    }
}

// Runs in the child: the modem holds CTS low; dcdDropsAt > 0 also drops DCD meanwhile.
void SendWithCtsLow(int dcdDropsAt) {
    setenv("VENDRIX_CLOCK_RATE", "200", 1);
    dup2(2, 1);
    SessionInit();
    TermInit();
    OpenOnTheModem();
    DoorSession.FlowControl = true;
    Modem.Cts = false;
    ModemAccesses = 0;
    DcdDropsAt = dcdDropsAt;
    DoorWrite("x", false);
    std::fprintf(stderr, "the byte went while CTS was low\n");
    std::exit(3);
}

TEST(SerialModemEnd, CtsHeldLowAMinuteEndsTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SendWithCtsLow(0), testing::ExitedWithCode(0),
                "Program timeout\\.  No input for 2 minutes\\.\r\nReturning control to BBS\\.");
}

TEST(SerialModemEnd, CarrierLostWhileWaitingForCtsEndsTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SendWithCtsLow(200), testing::ExitedWithCode(0),
                "Program timeout\\.  Carrier Dropped\\.\r\nReturning control to BBS\\.");
}

// Runs in the child: the sysop presses F9 while the door waits for the caller's key. What
// the modem saw is told on the way out.
void ReportTheModem() {
    bool bellLast = Modem.SentAtDtrDrop > 0 && Modem.FromDoor[Modem.SentAtDtrDrop - 1] == '\a';
    std::size_t noise = Modem.SentAtDtrDrop - (bellLast ? 1 : 0);
    std::fprintf(stderr, "DTR dropped %d time(s), %s at the end; %s; %s\n", Modem.DtrDrops,
                 Modem.Dtr ? "up" : "down",
                 bellLast && noise >= 8 && noise <= 22 ? "8 to 22 bytes of noise and a bell first"
                                                       : "no noise first",
                 Modem.FromDoor.size() == Modem.SentAtDtrDrop ? "nothing after" : "more after");
}

void PressF9OnTheModem() {
    setenv("VENDRIX_CLOCK_RATE", "200", 1);
    dup2(2, 1);
    SessionInit();
    TermInit();
    OpenOnTheModem();
    std::atexit(ReportTheModem);
    PcKeyboardInject("\x1b[20~");
    DoorReadKey();
    std::exit(3);
}

TEST(SerialModemEnd, SysopF9SendsNoiseThenDropsDtr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PressF9OnTheModem(), testing::ExitedWithCode(0),
                "DTR dropped 1 time\\(s\\), down at the end; 8 to 22 bytes of noise and a bell "
                "first; nothing after");
}

// ---------------------------------------------------------------------------------------------

TEST(CallGuard, SecondsAreWholeAndTruncated) {
    const struct {
        std::int32_t Ticks;
        std::uint16_t Seconds;
        bool Elapsed;
    } cases[] = {
        {1110, 60, false}, {1111, 60, true}, {2202, 120, false}, {2203, 120, true},
        {0, 0, false},     {19, 0, true},    {-5, 0, false}, // a counter that went backwards never
                                                             // counts as time passed
    };
    for (auto c : cases)
        EXPECT_EQ(TicksExceedSeconds(c.Ticks, c.Seconds), c.Elapsed)
            << c.Ticks << " ticks, " << c.Seconds << " s";
}

TEST(CallGuard, MinutesLeftAcrossTheHourAndMidnight) {
    SessionInit();
    const struct {
        int StartHour, StartMinute, Hour, Minute, Left;
    } cases[] = {
        {22, 50, 23, 10, 40}, {23, 50, 0, 10, 40}, {22, 50, 0, 10, -20},
        {21, 0, 2, 30, -270}, {10, 0, 10, 0, 60},  {0, 0, 23, 59, 60 - 1439},
    };
    DoorSession.MinutesGranted = 60;
    for (auto c : cases) {
        DoorSession.StartHour = static_cast<std::uint16_t>(c.StartHour);
        DoorSession.StartMinute = static_cast<std::uint16_t>(c.StartMinute);
        EXPECT_EQ(MinutesLeftAt(c.Hour, c.Minute), c.Left)
            << c.StartHour << ":" << c.StartMinute << " to " << c.Hour << ":" << c.Minute;
    }
    SessionInit();
}
} // namespace
