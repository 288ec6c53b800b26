// Shared between the platform layer's own files; not part of its interface.
#pragma once

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>

// Settings read once, forgotten by PcForgetSettings.
void PcClockForgetSettings();

// Process side.
extern volatile int PcPendingSignal;
