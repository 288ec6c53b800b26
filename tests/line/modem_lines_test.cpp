// The modem lines of a real serial device, the default wiring of a COM port: a pty stands in
// for the device and the table's ioctl plays the modem behind it (a pty has no DCD, CTS or
// DSR of its own), so that carrier loss, a hang-up by DTR and the RTS/CTS lines run through
// the same calls as on a serial port.
#include "line/line.h"
#include "line/transport_internal.h"
#include "line/uart_internal.h"
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "screen/screen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::uint16_t Com1 = 0x3F8;

// The modem: its lines as TIOCMGET reports them, and what the door asked of DTR and RTS.
struct PlayedModem {
    int Bits = 0;
    bool Fails = false;             // TIOCMGET fails (the device is gone)
    int Gets = 0;                   // TIOCMGET calls
    std::vector<std::string> Asked; // "+DTR", "-RTS" and such, in order
};
PlayedModem Modem;

void Note(const char* sign, int bits) {
    if (bits & TIOCM_DTR) Modem.Asked.push_back(std::string(sign) + "DTR");
    if (bits & TIOCM_RTS) Modem.Asked.push_back(std::string(sign) + "RTS");
}

int PlayModem(int, unsigned long request, int* bits) {
    switch (request) {
    case TIOCMGET:
        ++Modem.Gets;
        if (Modem.Fails) {
            errno = EIO;
            return -1;
        }
        *bits = Modem.Bits;
        return 0;
    case TIOCMBIS:
        Note("+", *bits);
        Modem.Bits |= *bits & (TIOCM_DTR | TIOCM_RTS);
        return 0;
    case TIOCMBIC:
        Note("-", *bits);
        Modem.Bits &= ~(*bits & (TIOCM_DTR | TIOCM_RTS));
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

class ModemLines : public testing::Test {
  protected:
    void SetUp() override {
        PcSerialDetach();
        PcSerialInitDefaults();
        Modem = PlayedModem();
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
        device = ttyname(slave);
        ASSERT_TRUE(PcSetSystemCall("ioctl", reinterpret_cast<PcSystemCall>(&PlayModem)));
    }
    void TearDown() override {
        PcSerialDetach();
        PcSerialInitDefaults();
        PcResetSystemCalls();
        unsetenv("VENDRIX_COM1");
        for (int fd : {master, slave})
            if (fd >= 0) close(fd);
    }
    void Attach(int bits) {
        Modem.Bits = bits;
        setenv("VENDRIX_COM1", device.c_str(), 1);
        std::string name, reason;
        ASSERT_TRUE(PcSerialAttach(Com1, name, reason)) << name << ": " << reason;
    }
    int master = -1, slave = -1;
    std::string device;
};

constexpr int Answered = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_DTR | TIOCM_RTS;

TEST_F(ModemLines, ThePortStartsWithDtrAndRtsAsTheDeviceHasThem) {
    const struct {
        int Bits;
        std::uint8_t Mcr;
    } cases[] = {
        {Answered, UartMcrDtr | UartMcrRts},
        {TIOCM_CAR | TIOCM_DTR, UartMcrDtr},
        {TIOCM_RTS, UartMcrRts},
        {0, 0},
    };
    for (const auto& c : cases) {
        Attach(c.Bits);
        EXPECT_EQ(PcPortIn(Com1 + UartMcr), c.Mcr) << "lines " << c.Bits;
        EXPECT_TRUE(Modem.Asked.empty()) << "the attach itself changes no line";
        PcSerialDetach();
    }
}

TEST_F(ModemLines, CarrierFollowsDcdAndALostDeviceDropsIt) {
    Attach(Answered);
    constexpr std::uint8_t carrier = UartMsrDcd | UartMsrDdcd;
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & carrier, UartMsrDcd);
    int gets = Modem.Gets;
    Modem.Bits &= ~TIOCM_CAR;                                   // the modem lost the caller
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & carrier, UartMsrDdcd); // gone, the change noted once
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & carrier, 0);
    EXPECT_GT(Modem.Gets, gets) << "the lines are read from the device at each look";
    Modem.Bits |= TIOCM_CAR;
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & carrier, carrier);
    Modem.Fails = true; // nothing can be read of the lines: none is up
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & (carrier | UartMsrCts | UartMsrDsr), UartMsrDdcd);
}

TEST_F(ModemLines, DroppingDtrAsksTheDeviceAndRaisingItAgainToo) {
    Attach(Answered);
    PcPortOut(Com1 + UartMcr, UartMcrRts | UartMcrOut2); // the door hangs up
    EXPECT_EQ(Modem.Asked, std::vector<std::string>({"+RTS", "-DTR"}));
    EXPECT_EQ(Modem.Bits & TIOCM_DTR, 0);
    Modem.Asked.clear();
    PcPortOut(Com1 + UartMcr, UartMcrRts | UartMcrOut2 | UartMcrOut1); // no line changes
    EXPECT_TRUE(Modem.Asked.empty());
    PcPortOut(Com1 + UartMcr, UartMcrDtr | UartMcrRts | UartMcrOut2);
    EXPECT_EQ(Modem.Asked, std::vector<std::string>({"+DTR", "+RTS"}));
    // Loopback takes the port off the line; leaving it puts the lines back as MCR has them.
    Modem.Asked.clear();
    PcPortOut(Com1 + UartMcr, UartMcrLoop);
    EXPECT_TRUE(Modem.Asked.empty());
    PcPortOut(Com1 + UartMcr, UartMcrDtr);
    EXPECT_EQ(Modem.Asked, std::vector<std::string>({"+DTR", "-RTS"}));
}

TEST_F(ModemLines, RtsAndCtsAreTheDevicesLines) {
    Attach(Answered);
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & (UartMsrCts | UartMsrDcts), UartMsrCts);
    Modem.Bits &= ~TIOCM_CTS; // the modem's buffer is full
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & (UartMsrCts | UartMsrDcts), UartMsrDcts);
    Modem.Bits |= TIOCM_CTS;
    EXPECT_EQ(PcPortIn(Com1 + UartMsr) & (UartMsrCts | UartMsrDcts), UartMsrCts | UartMsrDcts);
    PcPortOut(Com1 + UartMcr, UartMcrDtr | UartMcrOut2); // the door's buffer is full
    EXPECT_EQ(Modem.Asked, std::vector<std::string>({"+DTR", "-RTS"}));
    EXPECT_EQ(Modem.Bits & TIOCM_RTS, 0);
}

TEST_F(ModemLines, AHangUpOfTheDeviceLineDropsDtrAndRts) {
    PcWiring wiring;
    std::string reason;
    ASSERT_TRUE(PcParseWiring(device, wiring, reason)) << reason;
    Modem.Bits = Answered;
    PcLine line;
    ASSERT_TRUE(PcLineOpen(wiring, line, reason)) << reason;
    // The device below the filter that takes the keys' sequences whole.
    EXPECT_EQ(line.Inner, &PcSerialDeviceLine);
    EXPECT_EQ(line.Kind, &PcKeysModemLine);
    EXPECT_EQ(PcLineModemBits(line), Answered);
    PcLineHangUp(line);
    EXPECT_EQ(Modem.Asked, std::vector<std::string>({"-DTR", "-RTS"}));
    EXPECT_EQ(PcLineModemBits(line), TIOCM_CAR | TIOCM_CTS | TIOCM_DSR);
    PcLineClose(line);
}

TEST_F(ModemLines, APtyWithoutTheModemIsNoDevice) {
    PcResetSystemCalls(); // the system's own ioctl: a pty has no modem lines to read
    PcWiring wiring;
    std::string reason;
    ASSERT_TRUE(PcParseWiring(device, wiring, reason)) << reason;
    PcLine line;
    ASSERT_TRUE(PcLineOpen(wiring, line, reason)) << reason;
    EXPECT_EQ(line.Inner, &PcPtyLine);
    EXPECT_EQ(line.Kind, &PcKeysLine);
    PcLineClose(line);
}
} // namespace
