// The shared prompts (ENTER, ABORTED, MORE) and the sysop's intro and help screens.
#include "prompts/prompts.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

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
        // The lines up to the next MORE prompt go as they are stored, straight from the file's
        // buffer, in runs under one carrier test: nothing else is sent or read between them.
        const std::size_t beforePrompt =
            MoreNonstop ? SIZE_MAX : static_cast<std::size_t>(std::max(1, pageLines - count));
        std::size_t taken = 0;
        std::string_view run = PcTextTakeLines(file, 255, beforePrompt, taken);
        if (taken == 0) {
            // Lines of another kind (too long, a lone CR or LF, the last without its end), each
            // with the CR LF that every shown line ends with, gathered up to some 16 KiB; the
            // stored lines after them close the run.
            lines.clear();
            std::size_t stored = 0;
            do {
                PcTextReadLineInto(file, line, 255);
                lines += line;
                lines += "\r\n";
                ++taken;
                if (taken < beforePrompt)
                    lines += PcTextTakeLines(file, 255, beforePrompt - taken, stored);
                taken += stored;
            } while (stored == 0 && taken < beforePrompt && lines.size() < 16384 &&
                     !PcTextEof(file));
            run = lines;
        }
        bool prompt = false;
        if (!MoreNonstop) {
            count += static_cast<int>(taken);
            prompt = count >= pageLines;
        }
        DoorWriteRun(run);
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
