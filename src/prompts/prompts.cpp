// The shared prompts (ENTER, ABORTED, MORE) and the sysop's intro and help screens.
#include "prompts/prompts.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cctype>

bool MoreStop = false;
bool MoreNonstop = false;

namespace {
void DisplayFile(const char* ansName, const char* ascName, const char* errorMessage) {
    EndOnSignalReleaseOnCarrierLoss();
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
    std::string line, lines;
    while (!PcTextEof(file)) {
        EndOnSignalReleaseOnCarrierLoss();
        // Each line (at most 255 characters) with its line end, as DoorWrite with the line end
        // sends them; the lines up to the next MORE prompt go as one run, some 16 KiB at most,
        // under one carrier test: nothing else is sent or read between them.
        lines.clear();
        bool prompt = false;
        do {
            ++count;
            PcTextReadLineInto(file, line, 255);
            lines += line;
            lines += "\r\n";
            if (count >= pageLines) {
                prompt = !MoreNonstop;
                if (!prompt) count = 0;
            }
        } while (!prompt && lines.size() < 16384 && !PcTextEof(file));
        DoorWriteRun(lines);
        if (prompt) {
            MorePrompt();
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
    DoorNewLine();
    DoorColor(BoldYellow, White);
    DoorWrite("< ", false);
    DoorColor(BoldWhite, White);
    DoorWrite("ENTER", false);
    DoorColor(BoldYellow, White);
    DoorWrite(" > ", false);
    DoorReadKey();
    // On the last row the line end scrolled, so (x, y) is now the prompt's own row.
    DoorGotoXY(x, y);
    DoorClearEol();
    DoorNewLine();
}

void ShowAborted() {
    DoorNewLine();
    DoorColor(BoldYellow, White);
    DoorWrite("\xFE", false);
    DoorColor(BoldRed, White);
    DoorWrite("ABORTED", false);
    DoorColor(BoldYellow, White);
    DoorWrite("\xFE", true);
    WaitForEnter();
}

void MorePrompt() {
    EndOnSignalReleaseOnCarrierLoss();
    DoorColor(BoldYellow, White);
    DoorWrite("MORE: ", false);
    DoorColor(BoldWhite, White);
    DoorWrite("<", false);
    DoorColor(BoldRed, White);
    DoorWrite("S", false);
    DoorColor(BoldWhite, White);
    DoorWrite(">", false);
    DoorColor(BoldBlue, White);
    DoorWrite("top, ", false);
    DoorColor(BoldWhite, White);
    DoorWrite("<", false);
    DoorColor(BoldRed, White);
    DoorWrite("N", false);
    DoorColor(BoldWhite, White);
    DoorWrite(">", false);
    DoorColor(BoldBlue, White);
    DoorWrite("onstop, ", false);
    DoorColor(BoldWhite, White);
    DoorWrite("< ", false);
    DoorColor(BoldRed, White);
    DoorWrite("ENTER", false);
    DoorColor(BoldWhite, White);
    DoorWrite(" >", false);
    DoorColor(BoldBlue, White);
    DoorWrite(" to continue?", false);
    DoorFlushInput();
    EndOnSignalReleaseOnCarrierLoss();
    char key = static_cast<char>(std::toupper(static_cast<unsigned char>(DoorReadKey())));
    DoorColor(BoldWhite, White);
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
        EndOnSignalReleaseOnCarrierLoss();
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
