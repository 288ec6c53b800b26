// Shared by the start-up tests: a fixed clock, an in-process start-up run on a given command
// line, and the session record as text so that one comparison shows every field.
#pragma once

#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"

#include <cstdio>
#include <string>
#include <vector>

// 14:07:30 on Tuesday 9 March 1993.
inline PcDateTime FixedClock() {
    return PcDateTime{1993, 3, 9, 2, 14, 7, 30, 0};
}

// Runs DoorStartup as the driver does, on these arguments; returns what it wrote on the
// local console.
inline std::string RunStartup(const std::vector<std::string>& args,
                              const std::string& programPath = "") {
    SessionInit();
    StartupClock = FixedClock;
    std::string console;
    PcConsoleCapture(&console);
    PcSetArguments(args, programPath);
    DoorSession.CallerName = "?";
    DoorSession.CallerDetail = "?";
    DoorStartup("VENDRIX.DOC", "", "VENDRIX.ERR", "VENDRIX", "1.12b");
    PcConsoleCapture(nullptr);
    return console;
}

// The text, or each argument, with every "$D" replaced by a directory.
inline std::string WithDir(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("$D")) != std::string::npos;)
        text.replace(at, 2, dir);
    return text;
}
inline std::vector<std::string> WithDir(std::vector<std::string> args, const std::string& dir) {
    for (std::string& a : args)
        a = WithDir(a, dir);
    return args;
}

// The fixed lines of the fatal error report: before the error, and after its message.
inline const std::string FatalReportHead =
    "VENDRIX version 1.12b.\r\n"
    "An online shopping door for bulletin board systems.\r\n"
    "Written by the VENDRIX developers, 2026.\r\n"
    "For Linux boards, with DOS drop files and dBASE catalogues.\r\n"
    "\r\n"
    "Abnormal termination of program:\r\n"
    "\r\n";
inline const std::string FatalReportAdvice =
    "\r\n"
    "Check VENDRIX.DOC for proper installation of this program.\r\n"
    "Report error message to SysOp.\r\n"
    "\r\n";

// The arguments as one line, for failure messages.
inline std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args)
        s += a + " ";
    return s;
}

inline std::string Hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%Xh", value);
    return buffer;
}

inline std::string SessionText(const DoorSessionRecord& s) {
    auto flag = [](bool b) { return std::string(b ? "on" : "off"); };
    return "CallerName=[" + s.CallerName + "] known=" + flag(s.CallerNameKnown) +
           "\nCallerDetail=[" + s.CallerDetail + "] known=" + flag(s.CallerDetailKnown) +
           "\nScreenLines=" + std::to_string(s.ScreenLines) +
           " MinutesGranted=" + std::to_string(s.MinutesGranted) +
           " TimeLimitKnown=" + flag(s.TimeLimitKnown) + " Start=" + std::to_string(s.StartHour) +
           ":" + std::to_string(s.StartMinute) + "\nLocalMode=" + flag(s.LocalMode) +
           " LocalEcho=" + flag(s.LocalEcho) + " PortIndex=" + std::to_string(s.PortIndex) +
           " PortBase=" + Hex(s.PortBase) + " PortIrq=" + std::to_string(s.PortIrq) +
           " IrqVector=" + Hex(s.IrqVector) + " PicMask=" + Hex(s.PicMask) +
           "\nFlowControl=" + flag(s.FlowControl) + " WatchCarrier=" + flag(s.WatchCarrier) +
           " QuietLocal=" + flag(s.QuietLocal) + " AnsiColor=" + flag(s.AnsiColor) +
           "\nConfigFileName=[" + s.ConfigFileName + "]\nHomeDir=[" + s.HomeDir +
           "] HallOfFameFile=[" + s.HallOfFameFile +
           "] HallOfFameLimit=" + std::to_string(s.HallOfFameLimit) +
           " TimeLeftSetting=" + std::to_string(s.TimeLeftSetting) +
           " TimeCap=" + std::to_string(s.TimeCap) + "\n";
}

// The record of a remote call on a COM port, as the end of the start-up derives it: the PC's
// addresses of COM1 to COM4, and an IRQ of the master controller (0 to 7), its vector 08h
// on and its bit cleared in the mask.
inline void RemoteOn(DoorSessionRecord& s, int portIndex, int irq) {
    const std::uint16_t comBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    s.LocalMode = false;
    s.LocalEcho = true;
    s.PortIndex = static_cast<std::uint16_t>(portIndex);
    s.PortBase = comBase[portIndex];
    s.PortIrq = static_cast<std::uint8_t>(irq);
    s.IrqVector = static_cast<decltype(s.IrqVector)>(0x08 + irq);
    s.PicMask = static_cast<decltype(s.PicMask)>(0xFF & ~(1 << irq));
}

// A grant taken at the fixed clock's time.
inline void Granted(DoorSessionRecord& s, int minutes) {
    s.MinutesGranted = static_cast<std::int16_t>(minutes);
    s.TimeLimitKnown = true;
    s.StartHour = 14;
    s.StartMinute = 7;
}
