// The door's COM1 on a serial device, the default wiring: a pty stands in for the device and
// the table's ioctl plays the modem's lines, so that the door's carrier watch and its RTS/CTS
// flow control (/B) run through the calls a real port gets.
#include "line/line.h"
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
int ModemBits = 0;
int CtsRisesAt = 0; // the TIOCMGET at which CTS comes up (0: never)
int Gets = 0;
int Master = -1;
int WaitingWhenCtsRose = -1; // bytes on the line at that moment

int PlayModem(int, unsigned long request, int* bits) {
    switch (request) {
    case TIOCMGET:
        if (++Gets == CtsRisesAt) {
            ModemBits |= TIOCM_CTS;
            WaitingWhenCtsRose = 0;
            ioctl(Master, FIONREAD, &WaitingWhenCtsRose);
        }
        *bits = ModemBits;
        return 0;
    case TIOCMBIS:
        ModemBits |= *bits;
        return 0;
    case TIOCMBIC:
        ModemBits &= ~*bits;
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

class DeviceLine : public testing::Test {
  protected:
    void SetUp() override {
        PcSerialDetach();
        PcSerialInitDefaults();
        SessionInit();
        TermInit();
        PcConsoleCapture(&console);
        if (openpty(&Master, &slave, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
        setenv("VENDRIX_COM1", ttyname(slave), 1);
        ModemBits = TIOCM_CAR | TIOCM_DSR | TIOCM_CTS;
        Gets = CtsRisesAt = 0;
        WaitingWhenCtsRose = -1;
        ASSERT_TRUE(PcSetSystemCall("ioctl", reinterpret_cast<PcSystemCall>(&PlayModem)));
        DoorSession.LocalMode = false;
        DoorSession.LocalEcho = true;
        PortOpen();
    }
    void TearDown() override {
        DoorReleasePort();
        PcSerialDetach();
        PcSerialInitDefaults();
        PcResetSystemCalls();
        unsetenv("VENDRIX_COM1");
        PcConsoleCapture(nullptr);
        SessionInit();
        TermInit();
        for (int* fd : {&Master, &slave})
            if (*fd >= 0) close(*fd);
        Master = -1;
    }
    std::string ReadLine(std::size_t want) {
        std::string got;
        for (int i = 0; i < 200 && got.size() < want; ++i) {
            pollfd p = {Master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[256];
            ssize_t n = read(Master, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    int slave = -1;
    std::string console;
};

TEST_F(DeviceLine, TheDoorRaisesDtrAndRtsAndWatchesDcd) {
    EXPECT_EQ(ModemBits & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
    EXPECT_TRUE(CarrierDetected());
    ModemBits &= ~TIOCM_CAR; // the modem lost the caller
    EXPECT_FALSE(CarrierDetected());
    DoorSession.WatchCarrier = false;
    EXPECT_TRUE(CarrierDetected());
}

TEST_F(DeviceLine, FlowControlHoldsTheBytesUntilTheDeviceRaisesCts) {
    const struct {
        bool Flow;
        int CtsLowFor; // TIOCMGET calls; 0: CTS never rises
    } cases[] = {
        {true, 40}, // /B: nothing leaves while CTS is low
        {false, 0}, // without /B CTS is not looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Flow ? "/B" : "no /B");
        DoorSession.FlowControl = c.Flow;
        ModemBits &= ~TIOCM_CTS;
        Gets = 0;
        CtsRisesAt = c.CtsLowFor;
        WaitingWhenCtsRose = -1;
        DoorWrite("abc", false);
        PcSerialDrain();
        EXPECT_EQ(ReadLine(3), "abc");
        if (c.CtsLowFor > 0) {
            EXPECT_GE(Gets, c.CtsLowFor);
            EXPECT_EQ(WaitingWhenCtsRose, 0) << "bytes left before CTS rose";
        } else {
            EXPECT_EQ(ModemBits & TIOCM_CTS, 0);
        }
    }
}
} // namespace
