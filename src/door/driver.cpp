// The program driver: start-up, the main loop and the closing.
#include "door/door.h"
#include "pc/pc.h"
#include "startup/startup.h"
#include "term/term.h"

bool QuitRequested = false;
bool OrderFormDone = false;
int CurrentChoice = 1;

namespace {
const char* const ShopperLogTitle =
    "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>";

void ShowUsage() {
    PcConsoleWrite("You Need To Include The CONFIG Filename and Path With The /J:FILENAME.XXX\r\n"
                   "Switch For This Door! Please See The VENDRIX Documentation For More Info!\r\n"
                   "\r\n"
                   "EXAMPLE.....: VENDRIX /6 /J:D:\\SF\\DOOR\\VENDRIX.CFG\r\n"
                   "LOCAL MODE..: VENDRIX /L /J:D:\\SF\\DOOR\\VENDRIX.CFG\r\n");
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
    DoorColor(87, 37);
    PcTextFile log;
    if (PcTextCreate(log, "Shopper.Dat") != DosOk) {
        DoorWrite("Error with SHOPPER.DAT! Please notify sysop!", true);
        DoorReleasePort();
        PcExit(1);
    }
    DoorLineStart();
    DoorClearEol();
    PcTextWriteLine(log, ShopperLogTitle);
    PcTextWriteLine(log, "");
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
    DoorColor(87, 37);
    DoorWrite("Returning To The BBS...", true);
    DoorFlushInput();
    DoorReleasePort();
    PcExit(0);
}
} // namespace

void ResetMenuState() {
    CarrierGuard();
    DoorConfig.ChoiceCount = 0;
    QuitRequested = false;
}

void DoorMain() {
    PcSetExitHook(DoorReleasePort);
    // A signal found while a file is read ends the call there, as carrier loss ends it.
    PcSetSignalHook([] { DoorSessionEnd(false); });
    DoorSession.CallerName = "?";
    DoorSession.CallerDetail = "?";
    DoorStartup("VENDRIX.DOC", "", "VENDRIX.ERR", "VENDRIX", "1.12b");
    PortOpen();
    if (DoorSession.ConfigFileName.empty()) {
        ShowUsage();
        DoorReleasePort();
        PcExit(2);
    }
    DoorFlushInput();
    CarrierGuard();
    AskColorMode();
    DoorColor(87, 37);
    DoorWrite("Initializing...", false);
    OrderFormDone = false;
    QuitRequested = false;
    DoorLineStart();
    DoorClearEol();
    DoorFlushInput();
    ShowIntro();
    do {
        CarrierGuard();
        DoorFlushInput();
        ResetMenuState();
        LoadConfig();
        CentreHeadings();
        MainMenu();
    } while (!QuitRequested && CarrierDetected());
    Closing();
}
