// The PC's serial hardware. Until the UART model is wired to real lines, no COM port exists:
// every port reads as absent and attaching one fails.
#include "pc/pc.h"
#include "pc/pc_internal.h"

#include <poll.h>

namespace {
PcInterruptHandler Vectors[256] = {};
std::uint8_t PicMask = 0xFF;
} // namespace

void PcSerialInitDefaults() {
    for (auto& v : Vectors)
        v = nullptr;
    PicMask = 0xB8;
}

std::uint8_t PcPortIn(std::uint16_t port) {
    if (port == 0x21) return PicMask;
    return 0xFF;
}

void PcPortOut(std::uint16_t port, std::uint8_t value) {
    if (port == 0x21) PicMask = value;
}

PcInterruptHandler PcGetVector(std::uint8_t vector) {
    return Vectors[vector];
}

void PcSetVector(std::uint8_t vector, PcInterruptHandler handler) {
    Vectors[vector] = handler;
}

void PcDisableInterrupts() {}
void PcEnableInterrupts() {}

bool PcSerialAttach(std::uint16_t base, std::string& settingName, std::string& reason) {
    (void)base;
    settingName = "VENDRIX_COM1";
    reason = "serial lines are not available in this build";
    return false;
}

void PcSerialDrain() {}
void PcSerialDetach() {}

int PcSerialPollFds(pollfd* fds, int max) {
    (void)fds;
    (void)max;
    return 0;
}

void PcSerialService() {}
