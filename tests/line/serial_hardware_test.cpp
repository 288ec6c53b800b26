// The emulated serial hardware: telnet codec, wiring syntax, and the UART with the interrupt
// controllers on a real socket line, driven through the I/O ports as a DOS driver drives it.
#include "line/line.h"
#include "line/uart_internal.h"
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"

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
// Checks the emulation at two levels. The telnet codec and the wiring parser are called directly
// with tables of input and expected output. The UART is then attached to one end of a socketpair
// and worked through port reads and writes while the test plays the caller on the other end. Bytes
// from Send wait in the line until PcSerialSettle or port access brings them to the registers or
// to TestHandler; bytes written to the port reach ReadCaller, which flushes as it waits. Where
// modem lines or short writes matter, a PcFakeModem takes the socket's place and has to be wired
// before Attach.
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
    // Two rows show how CR is paired. In CR CR LF only the second CR swallows the LF, leaving two
    // CRs. In CR FF FF LF the escaped FF stands between them, so the LF is data of its own and
    // stays.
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
        {"\xff\xfd\x18\xff\xfd\x18", "", "\xff\xfc\x18"}, // asked again: refused once
        {"\xff\xfe\x01\xff\xfd\x01", "", "\xff\xfb\x01"}, // DONT ECHO, then DO ECHO again
        {"\xff\xfd\x01\xff\xfe\x01", "", "\xff\xfc\x01"}, // ECHO agreed, then turned off
        {"\xff\xfa\x18\x01\xff\xff\xff\xf0x", "x", ""},   // subnegotiation skipped whole
        {"\xff\xf1x\xff\xf9y", "xy", ""},                 // NOP and GA
    };
    for (const DecodeCase& c : cases) {
        // Each row needs its own state, because answers depend on what was negotiated before.
        // PcTelnetStart records the door's offers, which is why DO ECHO counts as an agreement and
        // gets no reply; the opening bytes it returns are not looked at here.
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
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // 11 bytes decode to a, CR (its NUL dropped), FF (from the doubled one), CR (its LF dropped)
    // and z, with one refusal as the reply.
    const std::string in = Bytes("a\r\0\xff\xff\xff\xfd\x18\r\nz", 11);
    // Both ends are included, so the first and the last pass give one of the two calls no bytes at
    // all. In between, the cut falls inside CR NUL (2), the doubled FF (4), the DO command (6 and
    // 7) and CR LF (9).
    for (std::size_t split = 0; split <= in.size(); ++split) {
        PcTelnetState state;
        PcTelnetStart(state);
        std::string data, replies;
        auto p = reinterpret_cast<const unsigned char*>(in.data());
        // Both calls share one state and append to the same strings, so a sequence begun in the
        // first call has to be finished by the second.
        PcTelnetDecode(state, p, split, data, replies);
        PcTelnetDecode(state, p + split, in.size() - split, data, replies);
        EXPECT_EQ(data, "a\r\xff\rz") << "split at " << split;
        EXPECT_EQ(replies, "\xff\xfc\x18") << "split at " << split;
    }
}

TEST(SerialTelnet, StartOffersAndEncodeEscapes) {
    PcTelnetState state;
    EXPECT_EQ(PcTelnetStart(state), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    // The literals with \xff before b are split, since b is a hex digit and would be read as part
    // of the escape.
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
        // The encoder sees one byte at a time and so has to remember a CR until the next byte: LF
        // follows it as it is, while anything else first gets a NUL. CR CR LF therefore becomes CR
        // NUL CR LF.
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
    // The brackets around ::1 keep the colons of the address apart from the one before the port,
    // and they are not part of the host that results.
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
        // Which field of the wiring is filled depends on its type, so the type picks the one to
        // compare with Where; stdio leaves Path empty.
        std::string where = c.Type == PcWiring::Tcp          ? w.Host
                            : c.Type == PcWiring::Descriptor ? std::to_string(w.Fd)
                                                             : w.Path;
        EXPECT_EQ(where, c.Where) << c.Text;
    }
    // Among these are a missing number, a port outside 1 to 65535, digits with rubbish behind
    // them, and unknown options. Each must be refused with some text in the reason.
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
// Guards Received, which TestHandler appends to and TakenByHandler copies out.
std::mutex Seen;
std::string Received; // bytes the test handler took
std::atomic<int> Interrupts{0};
// When false, the interrupt stays in service after the handler returns, and the controller holds
// back the next one on that line.
bool HandlerSendsEoi = true;
constexpr std::uint8_t DriverMcr = UartMcrDtr | UartMcrRts | UartMcrOut2;
constexpr std::uint8_t Irq4 = 1 << 4;
// 0xEF, a zero bit in the mask meaning an open line. HookIrq4 ANDs it with the present mask, so
// the other lines keep their setting.
constexpr std::uint8_t Irq4Open = static_cast<std::uint8_t>(~Irq4); // the mask for the controller

// Reads IIR first to learn the cause, and takes a byte from the receive register just when one is
// announced, so a transmitter interrupt is counted without touching the received data. The lock is
// released at the end of the inner block, before the EOI, because the EOI can let the next
// interrupt in and that handler needs the same lock.
void TestHandler() {
    std::uint8_t iir = PcPortIn(Com1 + UartIir);
    if ((iir & UartIirId) == UartIirRdi) {
        std::uint8_t b = PcPortIn(Com1);
        std::lock_guard<std::mutex> lock(Seen);
        Received += static_cast<char>(b);
    }
    ++Interrupts;
    if (HandlerSendsEoi) PcPortOut(PicMasterCommand, PicEoi);
}

// Holds the caller's end of the connection in sv[0] and the door's in sv[1]. The emulated hardware
// and the handler's counters are globals shared by the tests, so they are reset around each one.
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
        // The port is detached before its descriptor is closed below, so the emulation is not left
        // working on a closed number. A test that closes an end itself must set it to -1, or it
        // would be closed a second time here.
        PcSerialDetach();
        PcSerialInitDefaults();
        unsetenv("VENDRIX_COM1");
        unsetenv("VENDRIX_UART_0100");
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    // Builds a setting such as "fd:5,telnet", so options must bring their own leading comma. A
    // base other than Com1 is published under the variable for port 0100h, so 0x100 is the one
    // other base that works here.
    void Attach(std::uint16_t base = Com1, const std::string& options = "", int irq = -1) {
        std::string value = "fd:" + std::to_string(sv[1]) + options;
        setenv(base == Com1 ? "VENDRIX_COM1" : "VENDRIX_UART_0100", value.c_str(), 1);
        std::string name, reason;
        ASSERT_TRUE(PcSerialAttach(base, name, reason, irq)) << name << ": " << reason;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(sv[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Returns once want bytes are in, at end of file, or when the time is up, and may return more
    // than want. It flushes on each pass because sent bytes can still be queued in the emulation.
    // A test that expects nothing waits out the whole timeout.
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
    void HookIrq4(std::uint8_t ier = UartIerRdi, std::uint8_t mcr = DriverMcr,
                  std::uint8_t mask = Irq4Open) {
        PcSetVector(0x0C, TestHandler);
        PcPortOut(PicMasterData, PcPortIn(PicMasterData) & mask);
        PcPortOut(Com1 + UartIer, ier);
        PcPortOut(Com1 + UartMcr, mcr);
    }
    std::string TakenByHandler() {
        std::lock_guard<std::mutex> lock(Seen);
        return Received;
    }
    int sv[2] = {-1, -1};
};

TEST_F(SerialUart, OnlyAttachedPortsAnswer) {
    EXPECT_EQ(PcPortIn(Com1 + UartLsr), 0xFF);
    Attach();
    EXPECT_EQ(PcPortIn(0x2F8 + UartLsr), 0xFF);
    constexpr std::uint8_t empty = UartLsrThre | UartLsrTemt;
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & empty, empty);
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & UartMsrDcd, UartMsrDcd); // carrier while connected
    EXPECT_EQ(PcPortIn(Com1 + UartMcr), UartMcrDtr | UartMcrRts); // as the board left them
    EXPECT_EQ(PcSerialAttachedCount(), 1);
    PcSerialDetach();
    EXPECT_EQ(PcPortIn(Com1 + UartLsr), 0xFF);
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
        // Each settle brings in a further part of what waits on the socket, and the inner loop
        // then empties it by reading the receive register until DR goes off. The deadline turns a
        // lost byte into a failed comparison instead of an endless loop.
        PcSerialSettle();
        while (PcPortIn(Com1 + UartLsr) & UartLsrDr)
            got += static_cast<char>(PcPortIn(Com1 + UartRx));
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrDr, 0);
}

TEST_F(SerialUart, RegistersHoldWhatIsWritten) {
    Attach();
    PcPortOut(Com1 + UartScr, 0x5A);
    EXPECT_EQ(PcPortIn(Com1 + UartScr), 0x5A);
    // With DLAB set, offsets 0 and 1 reach the divisor latch. The divisor 12 gives 115200 / 12 =
    // 9600.
    PcPortOut(Com1 + UartLcr, UartLcrDlab | UartLcrWordLength);
    PcPortOut(Com1 + UartDll, 0x0C); // 9600 bit/s
    PcPortOut(Com1 + UartDlm, 0x00);
    EXPECT_EQ(PcPortIn(Com1 + UartDll), 0x0C);
    // DLAB must be cleared before IER is written, because IER shares offset 1 with the high
    // divisor byte.
    PcPortOut(Com1 + UartLcr, UartLcrWordLength);
    PcPortOut(Com1 + UartIer, UartIerRdi | UartIerRlsi);
    EXPECT_EQ(PcPortIn(Com1 + UartIer), UartIerRdi | UartIerRlsi);
    EXPECT_EQ(PcPortIn(Com1 + UartLcr), UartLcrWordLength);
    EXPECT_EQ(PcPortIn(Com1 + UartIir), UartIirNoInt);
}

TEST_F(SerialUart, LoopbackTurnsSentBytesAndModemLinesAround) {
    Attach();
    PcPortOut(Com1 + UartMcr, UartMcrLoop | UartMcrRts | UartMcrOut2);
    // In loopback the outputs come back as inputs: RTS appears as CTS and OUT2 as DCD. DTR is off,
    // so DSR is down, and the connected socket's own carrier plays no part.
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & UartMsrLines, UartMsrCts | UartMsrDcd);
    PcPortOut(Com1 + UartTx, 'Q');
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrDr, UartLsrDr);
    EXPECT_EQ(PcPortIn(Com1 + UartRx), 'Q');
    // DTR goes up in the same write that leaves loopback, since DTR down on a socket line outside
    // loopback hangs up.
    PcPortOut(Com1 + UartMcr, UartMcrDtr | UartMcrRts);
    EXPECT_EQ(ReadCaller(1, 100), ""); // nothing went on the line
}

TEST_F(SerialUart, InterruptNeedsIerOut2AndTheControllerMask) {
    struct Case {
        std::uint8_t Ier, Mcr, Mask;
        bool Raised;
    };
    // The first row opens all the gates and the next three close one each. In the last row the
    // received k raises nothing; the empty transmitter does, and the handler counts it without
    // reading a byte.
    const Case cases[] = {
        {UartIerRdi, DriverMcr, Irq4Open, true},
        {0, DriverMcr, Irq4Open, false}, // receive interrupt not enabled
        {UartIerRdi, UartMcrDtr | UartMcrRts, Irq4Open,
         false},                                  // OUT2 off: no way to the controller
        {UartIerRdi, DriverMcr, 0xFF, false},     // masked on the controller
        {UartIerThri, DriverMcr, Irq4Open, true}, // transmitter-empty interrupt
    };
    for (const Case& c : cases) {
        // Run by hand so that each row starts with a new socketpair, reset hardware and a zero
        // count. The framework's own TearDown then cleans up after the last row.
        TearDown();
        SetUp();
        Attach();
        HookIrq4(c.Ier, c.Mcr, c.Mask);
        Send("k");
        PcSerialSettle();
        // The pause and the second settle give a late interrupt time to show up, which the rows
        // expecting none depend on.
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
    // The handler took a but sent no EOI, so b waits in the receive register with its request
    // pending.
    EXPECT_EQ(TakenByHandler(), "a");
    EXPECT_EQ(PcPortIn(PicMasterCommand) & Irq4, Irq4); // still requested
    // The command port returns the request register until OCW3 selects the in-service register;
    // the OCW3 write after the check selects the request register again.
    PcPortOut(PicMasterCommand, PicOcw3 | PicOcw3ReadRegister | PicOcw3Isr);
    EXPECT_EQ(PcPortIn(PicMasterCommand) & Irq4, Irq4); // and in service
    PcPortOut(PicMasterCommand, PicOcw3 | PicOcw3ReadRegister);
    // Must come before the EOI by hand, which ends the service of a alone. The interrupts for b
    // and c follow from it, and the handler has to end each of those itself.
    HandlerSendsEoi = true;
    PcPortOut(PicMasterCommand, PicEoi);
    PcSerialSettle();
    EXPECT_EQ(TakenByHandler(), "abc");
}

TEST_F(SerialUart, UnhookedVectorMasksItsLine) {
    Attach();
    PcPortOut(PicMasterData, PcPortIn(PicMasterData) & Irq4Open);
    PcPortOut(Com1 + UartIer, UartIerRdi);
    PcPortOut(Com1 + UartMcr, DriverMcr);
    Send("z");
    PcSerialSettle();
    EXPECT_EQ(PcPortIn(PicMasterData) & Irq4, Irq4);
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrDr, UartLsrDr); // the byte waits in RBR
}

TEST_F(SerialUart, InterruptLineTenComesThroughTheSecondController) {
    // Static, because the handler below is a lambda without captures; it is set to zero again so
    // that a repeated run starts afresh.
    static std::atomic<int> calls{0};
    calls = 0;
    Attach(0x100, "", 10);
    PcSetVector(0x72, [] {
        PcPortIn(0x100 + UartIir);
        PcPortIn(0x100 + UartRx);
        ++calls;
        PcPortOut(PicMasterCommand, PicEoi);
    });
    // The cascade line, as the door's mask table has it.
    PcPortOut(PicMasterData, PcPortIn(PicMasterData) & ~(1 << PicCascadeLine));
    // Besides the cascade line, nothing is unmasked by this test: the second controller's own mask
    // stays as attaching left it.
    PcPortOut(0x100 + UartIer, UartIerRdi);
    PcPortOut(0x100 + UartMcr, DriverMcr);
    Send("12345");
    PcSerialSettle();
    EXPECT_EQ(calls, 5);
}

TEST_F(SerialUart, ReprogrammedControllerMovesTheVectors) {
    Attach();
    // ICW1 on the command port starts the initialization, after which the next three writes to the
    // data port are taken as ICW2, ICW3 and ICW4 in that order. Then the data port is the mask
    // again.
    PcPortOut(PicMasterCommand, PicIcw1 | PicIcw1Icw4); // cascade
    PcPortOut(PicMasterData, 0x50);                     // ICW2: vectors 50h..57h
    PcPortOut(PicMasterData, 1 << PicCascadeLine);      // ICW3
    PcPortOut(PicMasterData, 0x01);                     // ICW4: 8086 mode
    EXPECT_EQ(PcPortIn(PicMasterData), 0x00);
    PcSetVector(0x54, TestHandler);
    PcPortOut(Com1 + UartIer, UartIerRdi);
    PcPortOut(Com1 + UartMcr, DriverMcr);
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
    // The bytes are on the line by now but no handler may have run. They must not be lost either,
    // as all four are expected once interrupts are allowed.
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
    // There is no settle in this loop, so the interrupts have to come in while the program does
    // nothing but read a port.
    while (std::chrono::steady_clock::now() < end && Interrupts < 4)
        (void)PcPortIn(Com1 + UartMsr);
    // Taken before the join, so that only interrupts that came during the busy loop are counted.
    int seen = Interrupts;
    caller.join();
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(TakenByHandler(), "busy");
}

TEST_F(SerialUart, SentBytesReachTheLineInOrderAndWhole) {
    Attach();
    std::string sent;
    // The term i * 7 alone repeats every 256 bytes. Adding i / 251 shifts the pattern every 251
    // bytes, so a lost or doubled block of 256 is noticed.
    for (int i = 0; i < (1 << 20); ++i)
        sent += static_cast<char>(i * 7 + i / 251);
    std::string got;
    // The caller has to read while the door sends: a mebibyte is more than the socket can be
    // counted on to hold, and with a full line THRE would stay off and the loop below would not
    // end.
    std::thread reader([&] {
        char buf[65536];
        while (got.size() < sent.size()) {
            ssize_t n = read(sv[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    for (char c : sent) {
        while (!(PcPortIn(Com1 + UartLsr) & UartLsrThre))
            PcIdle();
        PcPortOut(Com1 + UartTx, static_cast<std::uint8_t>(c));
    }
    PcSerialDrain();
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrTemt, UartLsrTemt); // all gone
    // The reader thread writes to got, so got may be looked at only after the join.
    reader.join();
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

TEST_F(SerialUart, CarrierDropsWhenTheCallerHangsUp) {
    Attach();
    constexpr std::uint8_t carrier = UartMsrDcd | UartMsrDdcd;
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & carrier, UartMsrDcd);
    close(sv[0]);
    sv[0] = -1;
    // Starts with DCD set so that the loop runs at least once. The value that ends the loop is
    // kept, because reading MSR clears the change bits and a second read would no longer show
    // DDCD.
    std::uint8_t msr = UartMsrDcd;
    for (int i = 0; i < 100 && (msr & UartMsrDcd); ++i) {
        PcSerialSettle();
        msr = PcPortIn(Com1 + UartMsr);
    }
    EXPECT_EQ(msr & carrier, UartMsrDdcd); // carrier gone, and the change noted once
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & carrier, 0);
    // A line that is gone takes nothing more.
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & (UartLsrThre | UartLsrTemt), 0);
}

TEST_F(SerialUart, DroppingDtrHangsUpAfterWhatWasSent) {
    Attach();
    for (char c : std::string("bye"))
        PcPortOut(Com1 + UartTx, static_cast<std::uint8_t>(c));
    PcPortOut(Com1 + UartMcr, 0);
    // Asks for one byte more than was sent, so that ReadCaller keeps reading past the text until
    // the line closes.
    EXPECT_EQ(ReadCaller(4, 500), "bye"); // then end of file
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & UartMsrDcd, 0);
}

TEST_F(SerialUart, ModemLinesReachMsrAndMcrDrivesDtrAndRts) {
    PcFakeModem modem;
    // Attach picks up the modem that is wired at that moment, and the port keeps it after the
    // wiring is taken back two lines on.
    PcSerialWireFakeModem(&modem);
    Attach();
    PcSerialWireFakeModem(nullptr);
    EXPECT_EQ(PcPortIn(Com1 + UartMcr), UartMcrDtr | UartMcrRts); // as the modem has them
    // The rows depend on their order, as each read clears the change bits for the next. In the
    // fourth row DSR falls and RI rises, giving RI and DDSR: a rising RI sets no change bit, and
    // TERI comes in the fifth row when RI falls. The first row expects no changes, so its lines
    // must be those the modem had at attach.
    const struct {
        bool Dcd, Cts, Dsr, Ri;
        std::uint8_t Msr; // the lines and the changes since the row before
    } rows[] = {
        {true, true, true, false, UartMsrDcd | UartMsrCts | UartMsrDsr},
        {false, true, true, false, UartMsrCts | UartMsrDsr | UartMsrDdcd},
        {false, false, true, false, UartMsrDsr | UartMsrDcts},
        {false, false, false, true, UartMsrRi | UartMsrDdsr},
        {false, false, false, false, UartMsrTeri}, // RI's trailing edge
        {true, true, true, false,
         UartMsrDcd | UartMsrCts | UartMsrDsr | UartMsrDdcd | UartMsrDcts | UartMsrDdsr},
    };
    for (const auto& r : rows) {
        modem.Dcd = r.Dcd;
        modem.Cts = r.Cts;
        modem.Dsr = r.Dsr;
        modem.Ri = r.Ri;
        EXPECT_EQ(PcPortIn(Com1 + UartMsr), r.Msr)
            << "DCD " << r.Dcd << " CTS " << r.Cts << " DSR " << r.Dsr << " RI " << r.Ri;
    }
    PcPortOut(Com1 + UartMcr, UartMcrRts | UartMcrOut2);
    EXPECT_FALSE(modem.Dtr);
    EXPECT_TRUE(modem.Rts);
    EXPECT_EQ(modem.DtrDrops, 1);
    // On a modem, DTR down is the modem's business: the line stays and carrier falls when
    // DCD does.
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrThre, UartLsrThre);
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & UartMsrDcd, UartMsrDcd);
    PcPortOut(Com1 + UartMcr, DriverMcr);
    EXPECT_TRUE(modem.Dtr);
    // The last row left DCD up, so it is the failed line and not the modem's own signal that takes
    // the carrier away.
    modem.Gone = true; // the line itself fails
    PcSerialSettle();
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & UartMsrDcd, 0);
    // The modem is a local of this test and is gone when TearDown runs, so the port must let go of
    // it here.
    PcSerialDetach();
}

TEST_F(SerialUart, TelnetLineOffersOptionsAnswersAndEscapes) {
    Attach(Com1, ",telnet");
    PcPortOut(Com1 + UartTx, 0xFF);
    PcPortOut(Com1 + UartTx, '\r');
    PcPortOut(Com1 + UartTx, '\n');
    // Of the 13 bytes, 9 are the opening offers, 2 the doubled FF and 2 the CR LF, which gets no
    // NUL.
    EXPECT_EQ(ReadCaller(13), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xff\r\n");
    Send(Bytes("\xff\xfd\x18y\r\0", 6));
    PcSerialSettle();
    std::string in;
    while (PcPortIn(Com1 + UartLsr) & UartLsrDr)
        in += static_cast<char>(PcPortIn(Com1 + UartRx));
    EXPECT_EQ(in, "y\r");
    // The refusal was made when the settle above decoded the request, but it reaches the caller
    // with the flushes inside ReadCaller.
    EXPECT_EQ(ReadCaller(3), "\xff\xfc\x18");
}

TEST_F(SerialUart, TelnetLineLosesNothingWhenTheLineTakesALittleAtATime) {
    PcFakeModem modem;
    modem.Room = 0; // full until the loop below
    PcSerialWireFakeModem(&modem);
    Attach(Com1, ",telnet");
    PcSerialWireFakeModem(nullptr);
    std::string sent, expected = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
    for (int i = 0; i < 3000; ++i) { // past one block, so part is encoded before the answer
        // Each pass sends 6 bytes that become 8 on the line: FF is doubled, CR LF stays, and the
        // CR at the end gets a NUL because the next pass starts with a. The whole stream is 9 +
        // 24000 + 3 + 2 = 24014 bytes.
        sent += "a\xff\r\nb\r";
        expected += Bytes("a\xff\xff\r\nb\r\0", 8); // the last NUL: the answer ends the CR
    }
    expected += "\xff\xfc\x18\nz";
    for (char c : sent)
        PcPortOut(Com1 + UartTx, static_cast<std::uint8_t>(c));
    modem.ToDoor = "\xff\xfd\x18"; // DO TERMINAL-TYPE, refused after what was sent
    PcSerialSettle();
    modem.Room = 1;
    // The refusal has to be in the stream before the LF is written. It then separates the last CR
    // from that LF, so the CR is ended with a NUL and the LF goes out alone.
    PcSerialFlush();
    PcPortOut(Com1 + UartTx, '\n');
    PcPortOut(Com1 + UartTx, 'z');
    for (int round = 0; modem.FromDoor.size() < expected.size() && round < 100000; ++round) {
        // As long as the modem lacks some of the bytes, the transmitter must not report itself
        // empty, or a program waiting for TEMT would hang up too early.
        EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrTemt, 0);
        // Room for 1 to 5 bytes in turn makes the writes break off at varying places, including
        // inside an escaped pair. The limit on rounds ends the loop if bytes were lost.
        modem.Room = 1 + round % 5;
        PcSerialFlush();
    }
    EXPECT_TRUE(modem.FromDoor == expected)
        << modem.FromDoor.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrTemt, UartLsrTemt);
    PcSerialDetach();
}

// The utf8 profile on a telnet line: the door's code page 437 goes out as UTF-8 however little
// the line takes at a time, and the caller's UTF-8 comes in as code page 437.
TEST_F(SerialUart, Utf8TelnetLineTranslatesBothWaysAndLosesNothing) {
    PcFakeModem modem;
    modem.Room = 0;
    PcSerialWireFakeModem(&modem);
    Attach(Com1, ",telnet,utf8");
    PcSerialWireFakeModem(nullptr);
    std::string sent, expected = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
    for (int i = 0; i < 3000; ++i) { // past one block
        sent += "\xC9\xCD\xBB\r\n\xFF\x1b[2J";
        // The three frame characters take three bytes each and code FFh becomes C2 A0, so no FF is
        // left for telnet to double. A cursor home is added after the clear-screen sequence. Each
        // pass turns 10 bytes into 20.
        expected += "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n\xC2\xA0\x1b[2J\x1b[H";
    }
    for (char c : sent)
        PcPortOut(Com1 + UartTx, static_cast<std::uint8_t>(c));
    for (int round = 0; modem.FromDoor.size() < expected.size() && round < 200000; ++round) {
        modem.Room = 1 + round % 7;
        PcSerialFlush();
    }
    EXPECT_TRUE(modem.FromDoor == expected)
        << modem.FromDoor.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(PcPortIn(Com1 + UartLsr) & UartLsrTemt, UartLsrTemt);
    modem.ToDoor = "caf\xC3";
    PcSerialSettle();
    modem.ToDoor = "\xA9\x7F\xE2\x82\xAC!";
    PcSerialSettle();
    std::string in;
    while (PcPortIn(Com1 + UartLsr) & UartLsrDr)
        in += static_cast<char>(PcPortIn(Com1 + UartRx));
    // C3 A9 is 82h in code page 437 and 7F comes in as a backspace. The euro sign has no place in
    // that code page and is dropped without a substitute.
    EXPECT_EQ(in, "caf\x82\b!");
    PcSerialDetach();
}

TEST_F(SerialUart, NegotiationFloodWhileTheDoorIsBusyIsAnsweredOnlyInPart) {
    Attach(Com1, ",telnet");
    // The opening offers are read away first, so that what is counted below consists of refusals
    // alone.
    EXPECT_EQ(ReadCaller(9), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    std::string flood;
    for (int i = 0; i < 20000; ++i)
        flood += "\xff\xfd\x18"; // DO TERMINAL-TYPE, each refused
    Send(flood);
    // The program busy elsewhere: nothing is flushed while the hardware takes it all in.
    for (int i = 0; i < 200; ++i) {
        PcSerialSettle();
        // Looks at the door's end of the pair: when nothing is readable there, the emulation has
        // taken in the whole flood of 60000 bytes.
        pollfd p = {sv[1], POLLIN, 0};
        if (poll(&p, 1, 0) == 0) break;
    }
    std::string answers = ReadCaller(PcTelnetFilter::RepliesLimit, 300);
    EXPECT_GT(answers.size(), 0u);
    EXPECT_LE(answers.size(), PcTelnetFilter::RepliesLimit);
    // A refusal is three bytes long, so the limit may drop whole answers but must not cut one in
    // the middle.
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
        // A failed attach must leave nothing behind: no port is counted and the address reads FFh,
        // as it does with no board there.
        EXPECT_EQ(PcSerialAttachedCount(), 0) << c.Value;
        EXPECT_EQ(PcPortIn(Com1 + UartLsr), 0xFF) << c.Value;
    }
    std::string name, reason;
    // A port without a COM name gets its variable's name from its address in four hex digits.
    EXPECT_FALSE(PcSerialAttach(0x2E0, name, reason));
    EXPECT_EQ(name, "VENDRIX_UART_02E0");
    // With the variable unset, the default device for COM2 is tried and named in the reason, so
    // this check needs a machine on which that device cannot be attached.
    unsetenv("VENDRIX_COM2");
    EXPECT_FALSE(PcSerialAttach(0x2F8, name, reason));
    EXPECT_EQ(name, "VENDRIX_COM2");
    EXPECT_NE(reason.find("/dev/ttyS1"), std::string::npos) << reason;
}
} // namespace
