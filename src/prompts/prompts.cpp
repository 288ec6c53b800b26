// The shared prompts (ENTER, ABORTED, MORE) and the sysop's intro and help screens.
#include "prompts/prompts.h"
#include "pc/pc.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cctype>

bool MoreStop = false;
bool MoreNonstop = false;

namespace {
void DisplayFile(const char* ansName, const char* ascName, const char* errorMessage) {
    CarrierGuard();
    const char* name = DoorSession.AnsiColor && FileReadable(ansName) ? ansName : ascName;
    if (!FileReadable(name)) return;
    PcTextFile file;
    if (PcTextOpenRead(file, name, PcReadOnlyShared) != DosOk) {
        DoorWrite(errorMessage, false);
        PcConsoleWrite("\a\a\a");
        return;
    }
    MoreStop = false;
    MoreNonstop = false;
    // Signed: a screen of 3 lines or less pages after every line.
    const int pageLines = static_cast<int>(DoorSession.ScreenLines) - 3;
    int count = 0;
    while (!PcTextEof(file)) {
        CarrierGuard();
        ++count;
        DoorWrite(PcTextReadLine(file, 255), true);
        if (count >= pageLines) {
            if (!MoreNonstop) MorePrompt();
            if (MoreStop) {
                PcTextClose(file);
                return;
            }
            count = 0;
        }
    }
    WaitForEnter();
    DoorGotoXY(0, DoorWhereY());
    PcTextClose(file);
}
} // namespace

void WaitForEnter() {
    DoorFlushInput();
    std::uint8_t x = DoorWhereX();
    std::uint8_t y = DoorWhereY();
    DoorWrite("", true);
    DoorColor(83, 37);
    DoorWrite("< ", false);
    DoorColor(87, 37);
    DoorWrite("ENTER", false);
    DoorColor(83, 37);
    DoorWrite(" > ", false);
    DoorReadKey();
    // On the last row the line end scrolled, so (x, y) is now the prompt's own row.
    DoorGotoXY(x, y);
    DoorClearEol();
    DoorWrite("", true);
}

void ShowAborted() {
    DoorWrite("", true);
    DoorColor(83, 37);
    DoorWrite("\xFE", false);
    DoorColor(81, 37);
    DoorWrite("ABORTED", false);
    DoorColor(83, 37);
    DoorWrite("\xFE", true);
    WaitForEnter();
}

void MorePrompt() {
    CarrierGuard();
    DoorColor(83, 37);
    DoorWrite("MORE: ", false);
    DoorColor(87, 37);
    DoorWrite("<", false);
    DoorColor(81, 37);
    DoorWrite("S", false);
    DoorColor(87, 37);
    DoorWrite(">", false);
    DoorColor(84, 37);
    DoorWrite("top, ", false);
    DoorColor(87, 37);
    DoorWrite("<", false);
    DoorColor(81, 37);
    DoorWrite("N", false);
    DoorColor(87, 37);
    DoorWrite(">", false);
    DoorColor(84, 37);
    DoorWrite("onstop, ", false);
    DoorColor(87, 37);
    DoorWrite("< ", false);
    DoorColor(81, 37);
    DoorWrite("ENTER", false);
    DoorColor(87, 37);
    DoorWrite(" >", false);
    DoorColor(84, 37);
    DoorWrite(" to continue?", false);
    DoorFlushInput();
    CarrierGuard();
    char key = static_cast<char>(std::toupper(static_cast<unsigned char>(DoorReadKey())));
    DoorColor(87, 37);
    if (key == 'S') {
        DoorFlushInput();
        MoreStop = true;
        DoorLineStart();
        DoorClearEol();
    } else if (key == 'N') {
        DoorFlushInput();
        MoreNonstop = true;
        DoorLineStart();
        DoorClearEol();
    } else {
        DoorLineStart();
        CarrierGuard();
        DoorClearEol();
    }
}

void ShowIntro() {
    DisplayFile("Intro.ANS", "Intro.ASC", "ERROR With INTRO.TXT! Please Notify Sysop!");
}

void ShowHelp() {
    DisplayFile("Help.ANS", "Help.ASC", "ERROR With HELP.*! Please Notify Sysop!");
}

void PromptsInit() {
    MoreStop = MoreNonstop = false;
}
