// The emulated serial hardware: telnet codec, wiring syntax, and the UART with the interrupt
// controllers on a real socket line, driven through the I/O ports as a DOS driver drives it.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_uart.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
std::string Bytes(const char* s, std::size_t n) {
    return std::string(s, n);
}

// ---------------------------------------------------------------------------------------------

struct DecodeCase {
    std::string In;
    std::string Data;
    std::string Replies;
};

TEST(SerialTelnet, DecodeTakesCommandsOutAndAnswersNegotiation) {
    const DecodeCase cases[] = {
        {"ab", "ab", ""},
        {Bytes("\xff\xff", 2), "\xff", ""},
        {"a\r\nb", "a\rb", ""},
        {Bytes("a\r\0b", 4), "a\rb", ""},
        {"\r\r\n", "\r\r", ""},
        {"\rx", "\rx", ""},
        {Bytes("\r\xff\xff\n", 4), "\r\xff\n", ""},
        {"\xff\xfd\x01", "", ""},             // DO ECHO: agrees with our offer
        {"\xff\xfb\x03", "", ""},             // WILL SGA: agrees with our request
        {"\xff\xfd\x18", "", "\xff\xfc\x18"}, // DO TERMINAL-TYPE: refused
        {"\xff\xfb\x1f", "", "\xff\xfe\x1f"}, // WILL NAWS: refused
        {"\xff\xfb\x01", "", "\xff\xfe\x01"}, // WILL ECHO: the door echoes, not the peer
        {"\xff\xfd\x18\xff\xfd\x18", "", "\xff\xfc\x18\xff\xfc\x18"},
        {"\xff\xfe\x01\xff\xfd\x01", "", "\xff\xfb\x01"}, // DONT ECHO, then DO ECHO again
        {"\xff\xfd\x01\xff\xfe\x01", "", "\xff\xfc\x01"}, // ECHO agreed, then turned off
        {"\xff\xfa\x18\x01\xff\xff\xff\xf0x", "x", ""},   // subnegotiation skipped whole
        {"\xff\xf1x\xff\xf9y", "xy", ""},                 // NOP and GA
    };
    for (const DecodeCase& c : cases) {
        PcTelnetState state;
        PcTelnetStart(state);
        std::string data, replies;
        PcTelnetDecode(state, reinterpret_cast<const unsigned char*>(c.In.data()), c.In.size(),
                       data, replies);
        EXPECT_EQ(data, c.Data) << testing::PrintToString(c.In);
        EXPECT_EQ(replies, c.Replies) << testing::PrintToString(c.In);
    }
}

TEST(SerialTelnet, DecodeKeepsItsPlaceAcrossReads) {
    const std::string in = Bytes("a\r\0\xff\xff\xff\xfd\x18\r\nz", 11);
    for (std::size_t split = 0; split <= in.size(); ++split) {
        PcTelnetState state;
        PcTelnetStart(state);
        std::string data, replies;
        auto p = reinterpret_cast<const unsigned char*>(in.data());
        PcTelnetDecode(state, p, split, data, replies);
        PcTelnetDecode(state, p + split, in.size() - split, data, replies);
        EXPECT_EQ(data, "a\r\xff\rz") << "split at " << split;
        EXPECT_EQ(replies, "\xff\xfc\x18") << "split at " << split;
    }
}

TEST(SerialTelnet, StartOffersAndEncodeEscapes) {
    PcTelnetState state;
    EXPECT_EQ(PcTelnetStart(state), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    const std::pair<std::string, std::string> cases[] = {
        {"a\xff"
         "b",
         "a\xff\xff"
         "b"},
        {"\r\n", "\r\n"},
        {"\rX", Bytes("\r\0X", 3)},
        {"\r\r\n", Bytes("\r\0\r\n", 4)},
        {"\r\xff", Bytes("\r\0\xff\xff", 4)},
    };
    for (auto& [in, out] : cases) {
        PcTelnetState s;
        std::string line;
        for (char c : in)
            PcTelnetEncode(s, static_cast<unsigned char>(c), line);
        EXPECT_EQ(line, out) << testing::PrintToString(in);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(SerialWiring, SettingsAreParsed) {
    struct Case {
        const char* Text;
        PcWiring::Kind Type;
        const char* Where; // path, host or descriptor
        bool Telnet;
    };
    const Case good[] = {
        {"/dev/ttyS0", PcWiring::Device, "/dev/ttyS0", false},
        {"/dev/pts/3,telnet", PcWiring::Device, "/dev/pts/3", true},
        {"stdio", PcWiring::Stdio, "", false},
        {"stdio,telnet", PcWiring::Stdio, "", true},
        {"fd:3", PcWiring::Descriptor, "3", false},
        {"fd:12,telnet", PcWiring::Descriptor, "12", true},
        {"tcp:localhost:2323", PcWiring::Tcp, "localhost", false},
        {"tcp:[::1]:23,telnet", PcWiring::Tcp, "::1", true},
        {"unix:/run/bbs/door.sock", PcWiring::Unix, "/run/bbs/door.sock", false},
    };
    for (const Case& c : good) {
        PcWiring w;
        std::string reason;
        ASSERT_TRUE(PcParseWiring(c.Text, w, reason)) << c.Text << ": " << reason;
        EXPECT_EQ(w.Type, c.Type) << c.Text;
        EXPECT_EQ(w.Telnet, c.Telnet) << c.Text;
        std::string where = c.Type == PcWiring::Tcp          ? w.Host
                            : c.Type == PcWiring::Descriptor ? std::to_string(w.Fd)
                                                             : w.Path;
        EXPECT_EQ(where, c.Where) << c.Text;
    }
    for (const char* bad :
         {"", "ttyS0", "COM1", "fd:", "fd:x", "fd:-1", "tcp:host", "tcp::23", "tcp:h:0",
          "tcp:h:70000", "tcp:h:2x", "unix:", "stdio,bogus", "stdio,telnet,raw"}) {
        PcWiring w;
        std::string reason;
        EXPECT_FALSE(PcParseWiring(bad, w, reason)) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// The UART on a socketpair: the test holds the caller's end.

constexpr std::uint16_t Com1 = 0x3F8;
std::mutex Seen;
std::string Received; // bytes the test handler took
std::atomic<int> Interrupts{0};
bool HandlerSendsEoi = true;

void TestHandler() {
    std::uint8_t iir = PcPortIn(Com1 + 2);
    if ((iir & 0x06) == 0x04) {
        std::uint8_t b = PcPortIn(Com1);
        std::lock_guard<std::mutex> lock(Seen);
        Received += static_cast<char>(b);
    }
    ++Interrupts;
    if (HandlerSendsEoi) PcPortOut(0x20, 0x20);
}

class SerialUart : public testing::Test {
  protected:
    void SetUp() override {
        PcSerialDetach();
        PcSerialInitDefaults();
        Received.clear();
        Interrupts = 0;
        HandlerSendsEoi = true;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        PcSerialDetach();
        PcSerialInitDefaults();
        unsetenv("VENDRIX_COM1");
        unsetenv("VENDRIX_UART_0100");
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    void Attach(std::uint16_t base = Com1, const std::string& options = "", int irq = -1) {
        std::string value = "fd:" + std::to_string(sv[1]) + options;
        setenv(base == Com1 ? "VENDRIX_COM1" : "VENDRIX_UART_0100", value.c_str(), 1);
        std::string name, reason;
        ASSERT_TRUE(PcSerialAttach(base, name, reason, irq)) << name << ": " << reason;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(sv[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string ReadCaller(std::size_t want, int timeoutMs = 2000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            PcSerialFlush();
            pollfd p = {sv[0], POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[65536];
                ssize_t n = read(sv[0], buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
        }
        return got;
    }
    // Hooks IRQ 4 as a DOS driver does.
    void HookIrq4(std::uint8_t ier = 0x01, std::uint8_t mcr = 0x0B, std::uint8_t mask = 0xEF) {
        PcSetVector(0x0C, TestHandler);
        PcPortOut(0x21, PcPortIn(0x21) & mask);
        PcPortOut(Com1 + 1, ier);
        PcPortOut(Com1 + 4, mcr);
    }
    std::string TakenByHandler() {
        std::lock_guard<std::mutex> lock(Seen);
        return Received;
    }
    int sv[2] = {-1, -1};
};

TEST_F(SerialUart, OnlyAttachedPortsAnswer) {
    EXPECT_EQ(PcPortIn(Com1 + 5), 0xFF);
    Attach();
    EXPECT_EQ(PcPortIn(0x2F8 + 5), 0xFF);
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x60, 0x60); // transmitter empty
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0x80, 0x80); // carrier while connected
    EXPECT_EQ(PcPortIn(Com1 + 4), 0x03);        // DTR and RTS as the board left them
    EXPECT_EQ(PcSerialAttachedCount(), 1);
    PcSerialDetach();
    EXPECT_EQ(PcPortIn(Com1 + 5), 0xFF);
    EXPECT_EQ(PcSerialAttachedCount(), 0);
}

TEST_F(SerialUart, PolledReceiveKeepsOrderAndLosesNothing) {
    Attach();
    std::string sent;
    for (int i = 0; i < 6000; ++i) // more than the line holds behind RBR
        sent += static_cast<char>('A' + i % 26);
    Send(sent);
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        PcSerialSettle();
        while (PcPortIn(Com1 + 5) & 0x01)
            got += static_cast<char>(PcPortIn(Com1));
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x01, 0);
}

TEST_F(SerialUart, RegistersHoldWhatIsWritten) {
    Attach();
    PcPortOut(Com1 + 7, 0x5A);
    EXPECT_EQ(PcPortIn(Com1 + 7), 0x5A);
    PcPortOut(Com1 + 3, 0x83); // divisor latch access
    PcPortOut(Com1 + 0, 0x0C);
    PcPortOut(Com1 + 1, 0x00);
    EXPECT_EQ(PcPortIn(Com1 + 0), 0x0C);
    PcPortOut(Com1 + 3, 0x03);
    PcPortOut(Com1 + 1, 0x05);
    EXPECT_EQ(PcPortIn(Com1 + 1), 0x05);
    EXPECT_EQ(PcPortIn(Com1 + 3), 0x03);
    EXPECT_EQ(PcPortIn(Com1 + 2), 0x01); // nothing pending
}

TEST_F(SerialUart, LoopbackTurnsSentBytesAndModemLinesAround) {
    Attach();
    PcPortOut(Com1 + 4, 0x10 | 0x02 | 0x08); // loop, RTS, OUT2
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0xF0, 0x10 | 0x80);
    PcPortOut(Com1, 'Q');
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x01, 0x01);
    EXPECT_EQ(PcPortIn(Com1), 'Q');
    PcPortOut(Com1 + 4, 0x03);
    EXPECT_EQ(ReadCaller(1, 100), ""); // nothing went on the line
}

TEST_F(SerialUart, InterruptNeedsIerOut2AndTheControllerMask) {
    struct Case {
        std::uint8_t Ier, Mcr, Mask;
        bool Raised;
    };
    const Case cases[] = {
        {0x01, 0x0B, 0xEF, true},  {0x00, 0x0B, 0xEF, false}, // receive interrupt not enabled
        {0x01, 0x03, 0xEF, false}, // OUT2 off: the line does not reach the controller
        {0x01, 0x0B, 0xFF, false}, // masked on the controller
        {0x02, 0x0B, 0xEF, true},  // transmitter-empty interrupt
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Attach();
        HookIrq4(c.Ier, c.Mcr, c.Mask);
        Send("k");
        PcSerialSettle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PcSerialSettle();
        EXPECT_EQ(Interrupts > 0, c.Raised)
            << "IER " << int(c.Ier) << " MCR " << int(c.Mcr) << " mask " << int(c.Mask);
    }
}

TEST_F(SerialUart, EachByteIsOneInterruptAndTheNextWaitsForTheEndOfInterrupt) {
    Attach();
    HandlerSendsEoi = false;
    HookIrq4();
    Send("abc");
    PcSerialSettle();
    EXPECT_EQ(TakenByHandler(), "a");
    EXPECT_EQ(PcPortIn(0x20) & 0x10, 0x10); // IRQ 4 still requested
    PcPortOut(0x20, 0x0B);                  // read the in-service register
    EXPECT_EQ(PcPortIn(0x20) & 0x10, 0x10);
    PcPortOut(0x20, 0x0A);
    HandlerSendsEoi = true;
    PcPortOut(0x20, 0x20);
    PcSerialSettle();
    EXPECT_EQ(TakenByHandler(), "abc");
}

TEST_F(SerialUart, UnhookedVectorMasksItsLine) {
    Attach();
    PcPortOut(0x21, PcPortIn(0x21) & 0xEF);
    PcPortOut(Com1 + 1, 0x01);
    PcPortOut(Com1 + 4, 0x0B);
    Send("z");
    PcSerialSettle();
    EXPECT_EQ(PcPortIn(0x21) & 0x10, 0x10);
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x01, 0x01); // the byte waits in RBR
}

TEST_F(SerialUart, InterruptLineTenComesThroughTheSecondController) {
    static std::atomic<int> calls{0};
    calls = 0;
    Attach(0x100, "", 10);
    PcSetVector(0x72, [] {
        PcPortIn(0x100 + 2);
        PcPortIn(0x100);
        ++calls;
        PcPortOut(0x20, 0x20);
    });
    PcPortOut(0x21, PcPortIn(0x21) & 0xFB); // the cascade line, as the door's mask table has it
    PcPortOut(0x100 + 1, 0x01);
    PcPortOut(0x100 + 4, 0x0B);
    Send("12345");
    PcSerialSettle();
    EXPECT_EQ(calls, 5);
}

TEST_F(SerialUart, ReprogrammedControllerMovesTheVectors) {
    Attach();
    PcPortOut(0x20, 0x11); // ICW1: cascade, ICW4 follows
    PcPortOut(0x21, 0x50); // ICW2: vectors 50h..57h
    PcPortOut(0x21, 0x04); // ICW3
    PcPortOut(0x21, 0x01); // ICW4
    EXPECT_EQ(PcPortIn(0x21), 0x00);
    PcSetVector(0x54, TestHandler);
    PcPortOut(Com1 + 1, 0x01);
    PcPortOut(Com1 + 4, 0x0B);
    Send("v");
    PcSerialSettle();
    EXPECT_EQ(TakenByHandler(), "v");
}

TEST_F(SerialUart, InterruptsHeldOffUntilAllowedAgain) {
    Attach();
    HookIrq4();
    PcDisableInterrupts();
    Send("hold");
    PcSerialSettle();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Interrupts, 0);
    PcEnableInterrupts();
    PcSerialSettle();
    EXPECT_EQ(TakenByHandler(), "hold");
}

TEST_F(SerialUart, BytesArriveWhileTheProgramIsBusyElsewhere) {
    Attach();
    HookIrq4();
    std::thread caller([this] {
        for (char c : std::string("busy")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(write(sv[0], &c, 1), 1);
        }
    });
    // Busy without waiting, looking only at the carrier between records as a search does.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end && Interrupts < 4)
        (void)PcPortIn(Com1 + 6);
    int seen = Interrupts;
    caller.join();
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(TakenByHandler(), "busy");
}

TEST_F(SerialUart, SentBytesReachTheLineInOrderAndWhole) {
    Attach();
    std::string sent;
    for (int i = 0; i < (1 << 20); ++i)
        sent += static_cast<char>(i * 7 + i / 251);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        while (got.size() < sent.size()) {
            ssize_t n = read(sv[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    for (char c : sent) {
        while (!(PcPortIn(Com1 + 5) & 0x20))
            PcIdle();
        PcPortOut(Com1, static_cast<std::uint8_t>(c));
    }
    PcSerialDrain();
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x40, 0x40); // all gone
    reader.join();
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

TEST_F(SerialUart, CarrierDropsWhenTheCallerHangsUp) {
    Attach();
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0x88, 0x80);
    close(sv[0]);
    sv[0] = -1;
    std::uint8_t msr = 0x80;
    for (int i = 0; i < 100 && (msr & 0x80); ++i) {
        PcSerialSettle();
        msr = PcPortIn(Com1 + 6);
    }
    EXPECT_EQ(msr & 0x88, 0x08); // carrier gone, and the change noted once
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0x88, 0x00);
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x60, 0x00); // a line that is gone takes nothing more
}

TEST_F(SerialUart, DroppingDtrHangsUpAfterWhatWasSent) {
    Attach();
    for (char c : std::string("bye"))
        PcPortOut(Com1, static_cast<std::uint8_t>(c));
    PcPortOut(Com1 + 4, 0x00);
    EXPECT_EQ(ReadCaller(4, 500), "bye"); // then end of file
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0x80, 0x00);
}

TEST_F(SerialUart, ModemLinesReachMsrAndMcrDrivesDtrAndRts) {
    PcFakeModem modem;
    PcSerialWireFakeModem(&modem);
    Attach();
    PcSerialWireFakeModem(nullptr);
    EXPECT_EQ(PcPortIn(Com1 + 4), 0x03); // DTR and RTS as the modem has them
    const struct {
        bool Dcd, Cts, Dsr, Ri;
        std::uint8_t Msr; // the lines and the changes since the row before
    } rows[] = {
        {true, true, true, false, 0xB0},    {false, true, true, false, 0x38},
        {false, false, true, false, 0x21},  {false, false, false, true, 0x42},
        {false, false, false, false, 0x04}, // RI's trailing edge
        {true, true, true, false, 0xBB},
    };
    for (const auto& r : rows) {
        modem.Dcd = r.Dcd;
        modem.Cts = r.Cts;
        modem.Dsr = r.Dsr;
        modem.Ri = r.Ri;
        EXPECT_EQ(PcPortIn(Com1 + 6), r.Msr)
            << "DCD " << r.Dcd << " CTS " << r.Cts << " DSR " << r.Dsr << " RI " << r.Ri;
    }
    PcPortOut(Com1 + 4, 0x0A); // RTS and OUT2 only
    EXPECT_FALSE(modem.Dtr);
    EXPECT_TRUE(modem.Rts);
    EXPECT_EQ(modem.DtrDrops, 1);
    // On a modem, DTR down is the modem's business: the line stays and carrier falls when
    // DCD does.
    EXPECT_EQ(PcPortIn(Com1 + 5) & 0x20, 0x20);
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0x80, 0x80);
    PcPortOut(Com1 + 4, 0x0B);
    EXPECT_TRUE(modem.Dtr);
    modem.Gone = true; // the line itself fails
    PcSerialSettle();
    EXPECT_EQ(PcPortIn(Com1 + 6) & 0x80, 0x00);
    PcSerialDetach();
}

TEST_F(SerialUart, TelnetLineOffersOptionsAnswersAndEscapes) {
    Attach(Com1, ",telnet");
    PcPortOut(Com1, 0xFF);
    PcPortOut(Com1, '\r');
    PcPortOut(Com1, '\n');
    EXPECT_EQ(ReadCaller(13), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xff\r\n");
    Send(Bytes("\xff\xfd\x18y\r\0", 6));
    PcSerialSettle();
    std::string in;
    while (PcPortIn(Com1 + 5) & 0x01)
        in += static_cast<char>(PcPortIn(Com1));
    EXPECT_EQ(in, "y\r");
    EXPECT_EQ(ReadCaller(3), "\xff\xfc\x18");
}

TEST_F(SerialUart, NegotiationFloodWhileTheDoorIsBusyIsAnsweredOnlyInPart) {
    Attach(Com1, ",telnet");
    EXPECT_EQ(ReadCaller(9), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    std::string flood;
    for (int i = 0; i < 20000; ++i)
        flood += "\xff\xfd\x18"; // DO TERMINAL-TYPE, each refused
    Send(flood);
    // The program busy elsewhere: nothing is flushed while the hardware takes it all in.
    for (int i = 0; i < 200; ++i) {
        PcSerialSettle();
        pollfd p = {sv[1], POLLIN, 0};
        if (poll(&p, 1, 0) == 0) break;
    }
    std::string answers = ReadCaller(PcUart::RepliesLimit, 300);
    EXPECT_GT(answers.size(), 0u);
    EXPECT_LE(answers.size(), PcUart::RepliesLimit);
    EXPECT_EQ(answers.size() % 3, 0u);
}

TEST_F(SerialUart, AttachFailsWholeWithTheReason) {
    struct Case {
        const char* Value;
        const char* Reason;
    };
    const Case cases[] = {
        {"/nonexistent/tty", "No such file or directory"},
        {"fd:250", "not open"},
        {"tcp:127.0.0.1:1", "refused"},
        {"unix:/nonexistent/socket", "No such file"},
        {"bogus", "not a device path"},
    };
    for (const Case& c : cases) {
        setenv("VENDRIX_COM1", c.Value, 1);
        std::string name, reason;
        EXPECT_FALSE(PcSerialAttach(Com1, name, reason)) << c.Value;
        EXPECT_EQ(name, "VENDRIX_COM1");
        EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.Value << ": " << reason;
        EXPECT_EQ(PcSerialAttachedCount(), 0) << c.Value;
        EXPECT_EQ(PcPortIn(Com1 + 5), 0xFF) << c.Value;
    }
    std::string name, reason;
    EXPECT_FALSE(PcSerialAttach(0x2E0, name, reason));
    EXPECT_EQ(name, "VENDRIX_UART_02E0");
    unsetenv("VENDRIX_COM2");
    EXPECT_FALSE(PcSerialAttach(0x2F8, name, reason));
    EXPECT_EQ(name, "VENDRIX_COM2");
    EXPECT_NE(reason.find("/dev/ttyS1"), std::string::npos) << reason;
}
} // namespace
