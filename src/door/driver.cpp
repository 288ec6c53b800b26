// The program driver: start-up, the main loop and the closing.
#include "door/door.h"
#include "door/door_internal.h"
#include "order/order.h"
#include "pc/pc.h"
#include "prompts/prompts.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

bool QuitRequested = false;
int CurrentChoice = 1;

namespace {
void ShowUsage() {
    PcConsoleWrite("You Need To Include The CONFIG Filename and Path With The /J:FILENAME.XXX\r\n"
                   "Switch For This Door! Please See The VENDRIX Documentation For More Info!\r\n"
                   "\r\n"
                   "EXAMPLE.....: VENDRIX /6 /J:D:\\SF\\DOOR\\VENDRIX.CFG\r\n"
                   "LOCAL MODE..: VENDRIX /L /J:D:\\SF\\DOOR\\VENDRIX.CFG\r\n");
}

#ifndef VENDRIX_DOC_DIR
#define VENDRIX_DOC_DIR "/usr/local/share/doc/vendrix"
#endif

const char* const HelpText =
    "Usage: vendrix [drop-file switch] [switch ...] /J:config-file\n"
    "       vendrix /L /J:config-file\n"
    "       vendrix --help | -h | --version\n"
    "\n"
    "VENDRIX, an online-shopping door: a BBS runs it for a caller, who browses\n"
    "dBASE catalogues and places orders. Up to 7 switches, letters in either case:\n"
    "\n"
    "  /J:file        the configuration file (required)\n"
    "  /L             local call: the console only\n"
    "  /C:n           the caller is on COM n (1 to 4)\n"
    "  /I:i:nnnn      the caller's UART: IRQ i (hex digit), base address nnnn (hex)\n"
    "  /B  /K  /Q     CTS flow control; carrier not watched; no bells on the console\n"
    "  /N:name        the caller's name, _ for blanks\n"
    "  /Z:minutes     caps the caller's minutes\n"
    "  /A /X /Y /9    stored options (see the manual)\n"
    "\n"
    "Drop files (the value is the directory that holds the file):\n"
    "  /S door.sys (full layout)   /D door.sys (short layout)  /4 chain.txt\n"
    "  /R[n] dorinfo<n>.def        /6 sfdoors.dat              /W callinfo.bbs\n"
    "  /P pcboard.sys              /1 pcboard.sys (older)      /7 auntie.sys\n"
    "  /2 jumper.dat               /5 curruser.bbs             /F userinfo.txt\n"
    "  /H info.txt                 /M number.txt\n"
    "  /O[nn] lastuser.dat, or lastus<nn>.dat for node nn\n"
    "\n"
    "Settings (environment variables):\n"
    "  VENDRIX_COM1..4    what each COM port is wired to: /dev/ttyS0 (the default),\n"
    "                     stdio, fd:N, tcp:HOST:PORT or unix:PATH; add ,telnet for\n"
    "                     a raw telnet connection, and ,cp437 (the default), ,utf8\n"
    "                     or ,auto for the caller's terminal\n"
    "  VENDRIX_UART_xxxx  the same for a UART given with /I at base address xxxx\n"
    "  VENDRIX_LOCAL      where the sysop's view goes when the caller has stdio\n"
    "  VENDRIX_CONSOLE    auto, utf8 or cp437: how the local screen shows CP437\n"
    "  VENDRIX_DRIVE_X    the directory that stands for DOS drive X:\n"
    "  VENDRIX_WORKDIR    the directory to run in (made when missing), one per node\n"
    "  VENDRIX_DOOR32     a DOOR32.SYS to read in place of a drop-file switch\n"
    "  VENDRIX_SPY        a Unix socket path on which the local screen is served to\n"
    "                     watchers (vendrix-admin spy PATH); unset, none is served\n"
    "\n"
    "Manual: man vendrix, or " VENDRIX_DOC_DIR "/VENDRIX.DOC as plain text.\n"
    "Board set-ups: " VENDRIX_DOC_DIR "/boards.md\n";

// The files the door writes in its working directory (Shopper.Dat, UserInfo.Dat, Catagory.Dat)
// belong to one caller: a door started in a directory where another is running leaves them
// alone and goes back to the board. Where no lock can be had (a read-only directory) the door
// runs on; it cannot write those files there either.
void HoldWorkingFiles() {
    if (PcHoldLockFile("VENDRIX.LCK") != PcLockHold::Busy) return;
    DoorWrite("Shop Busy On Another Node In This Directory! Sysop: Give Each Node Its Own Dir.",
              true);
    DoorReleasePort();
    PcExit(1);
}

// A text centred between the box's borders (51 columns), the odd blank to the right.
std::string BoxLine(const std::string& text) {
    std::size_t left = (51 - text.size()) / 2;
    return "\xBA" + std::string(left, ' ') + text + std::string(51 - left - text.size(), ' ') +
           "\xBA";
}

[[noreturn]] void Closing() {
    DoorWrite(" ", true);
    DoorWrite("Closing Door...", false);
    DoorColor(BoldWhite, White);
    // The shopping log starts afresh, its title alone, for the next caller.
    PcTextFile log;
    if (CreateShopperLog(log) != DosOk) {
        DoorWrite("Error with SHOPPER.DAT! Please notify sysop!", true);
        DoorReleasePort();
        PcExit(1);
    }
    DoorLineStart();
    DoorClearEol();
    WriteShopperLogHeading(log);
    PcTextClose(log);
    DoorClearScreen();
    std::string top = "\xC9";
    std::string bottom = "\xC8";
    std::string shadow = "  \xC0";
    for (int i = 0; i < 51; ++i) {
        top += "\xCD";
        bottom += "\xCD";
        shadow += "\xC4";
    }
    top += "\xBB  ";
    bottom += "\xBC \xB3";
    shadow += "\xD9";
    DoorWrite(top, true);
    DoorWrite(BoxLine("- VENDRIX Door Version 1.2b -") + " \xBF", true);
    DoorWrite(BoxLine("An online shopping door for bulletin boards") + " \xB3", true);
    DoorWrite(BoxLine("Written by the VENDRIX developers, 2026") + " \xB3", true);
    DoorWrite(bottom, true);
    DoorWrite(shadow, true);
    DoorWrite(" ", true);
    DoorWrite(" ", true);
    DoorColor(BoldWhite, White);
    DoorWrite("Returning To The BBS...", true);
    DoorFlushInput();
    DoorReleasePort();
    PcExit(0);
}
} // namespace

void ResetMenuState() {
    EndOnSignalReleaseOnCarrierLoss();
    DoorConfig.ChoiceCount = 0;
    QuitRequested = false;
}

bool DoorAnswerInformation(const std::string& argument) {
    // -h as well: the door's own switches all start with a slash, so it means nothing else.
    if (argument == "--help" || argument == "-h")
        PcStandardOutputWrite(HelpText);
    else if (argument == "--version")
        PcStandardOutputWrite("VENDRIX 1.12b\n");
    else
        return false;
    return true;
}

void DoorMain() {
    PcSetExitHook(DoorReleasePort);
    // A signal found while a file is read ends the call there, as carrier loss ends it.
    PcSetSignalHook([] { DoorSessionEnd(false); });
    DoorSession.CallerName = "?";
    DoorSession.CallerDetail = "?";
    DoorStartup("VENDRIX.DOC", "", "VENDRIX.ERR", "VENDRIX", "1.12b");
    // A drop file declared a local call on a node whose COM port is wired to stdio: the
    // person there is the local user.
    if (DoorSession.LocalMode) PcConsoleBackToStdio();
    PortOpen();
    if (DoorSession.ConfigFileName.empty()) {
        ShowUsage();
        DoorReleasePort();
        PcExit(2);
    }
    HoldWorkingFiles();
    PortTerminalProfile();
    DoorFlushInput();
    EndOnSignalReleaseOnCarrierLoss();
    AskColorMode();
    DoorColor(BoldWhite, White);
    DoorWrite("Initializing...", false);
    OrderFormDone = false;
    QuitRequested = false;
    DoorLineStart();
    DoorClearEol();
    DoorFlushInput();
    ShowIntro();
    do {
        EndOnSignalReleaseOnCarrierLoss();
        DoorFlushInput();
        ResetMenuState();
        LoadConfig();
        CentreHeadings();
        MainMenu();
    } while (!QuitRequested && CarrierDetected());
    Closing();
}
