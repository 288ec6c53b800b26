// The main menu and the colour question.
#include "catalog/catalog.h"
#include "door/door.h"
#include "door/door_internal.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cctype>

namespace {
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string Repeated(const char* piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

// One menu line: "     <" key ">  " description, each piece in its colour.
void MenuItem(char key, const std::string& description) {
    EndOnSignalReleaseOnCarrierLoss();
    DoorColor(BoldWhite, White);
    DoorWrite("     <", false);
    DoorColor(BoldYellow, White);
    DoorWrite(std::string(1, key), false);
    DoorColor(BoldWhite, White);
    DoorWrite(">  ", false);
    DoorColor(BoldRed, White);
    DoorWrite(description, true);
}

void DrawMenu() {
    DoorClearScreen();
    EndOnSignalReleaseOnCarrierLoss();
    DoorBackColor(Black);
    DoorColor(BoldMagenta, White);
    DoorWrite("\xC9" + Repeated("\xCD", 50) + "\xBB  ", true);
    DoorWrite("\xBA", false);
    DoorColor(BoldCyan, White);
    DoorWrite(DoorConfig.BbsName, false);
    DoorColor(BoldMagenta, White);
    DoorWrite("\xBA \xBF", true);
    DoorWrite("\xBA", false);
    DoorColor(BoldYellow, White);
    DoorWrite(DoorConfig.MenuDescription, false);
    DoorColor(BoldMagenta, White);
    DoorWrite("\xBA \xB3", true);
    DoorWrite("\xC8" + Repeated("\xCD", 50) + "\xBC \xB3", true);
    DoorWrite("  \xC0" + Repeated("\xC4", 50) + "\xD9", true);
    DoorWrite(" ", true);
    for (int n = 1; n <= DoorConfig.ChoiceCount; ++n)
        MenuItem(DoorConfig.Entries[n].Letter, DoorConfig.Entries[n].Description);
    MenuItem('!', "Color Toggle");
    MenuItem('?', "Help");
    MenuItem('Q', "Quit Back To BBS");
    DoorColor(BoldWhite, White);
    DoorWrite(" ", true);
    std::int16_t minutes = DoorMinutesLeft();
    DoorColor(BoldWhite, White);
    DoorWrite(" You have " + std::to_string(minutes) + " minutes left!", true);
    DoorColor(BoldYellow, White);
    DoorWrite(" SELECT: ", false);
    DoorColor(BoldWhite, White);
}

// The entry that a menu letter picks, 0 for none (Q is never a database letter).
int EntryOfLetter(char upper) {
    if (upper >= 'A' && upper <= 'P') return upper - 'A' + 1;
    if (upper >= 'R' && upper <= 'Z') return upper - 'A';
    return 0;
}

// Reads keys until one that the menu offers; the others are ignored without echo.
char ReadMenuKey() {
    for (;;) {
        EndOnSignalReleaseOnCarrierLoss();
        DoorFlushInput();
        char key = DoorReadKey();
        DoorFlushInput();
        char upper = Upper(key);
        if (upper == 'Q' || upper == '!' || upper == '?') return upper;
        int entry = EntryOfLetter(upper);
        if (entry >= 1 && entry <= DoorConfig.ChoiceCount) {
            CurrentChoice = entry;
            return upper;
        }
    }
}

void ColorToggle() {
    DoorClearScreen();
    DoorNewLine();
    DoorWrite("Select ANSI Colors? [Y/N] ", false);
    DoorFlushInput();
    char answer = DoorReadKey();
    // The answer is echoed as typed, but a control character other than Enter's CR would act
    // on the caller's and the sysop's terminals instead of showing (ESC starts a sequence, SO
    // switches the character set): such an answer is echoed as nothing.
    auto code = static_cast<unsigned char>(answer);
    bool control = (code < 32 && code != 13) || code == 127;
    DoorWrite(control ? std::string() : std::string(1, answer), true);
    if (Upper(answer) == 'Y') DoorSession.AnsiColor = true;
    if (Upper(answer) == 'N') DoorSession.AnsiColor = false;
}
} // namespace

void MainMenu() {
    DrawMenu();
    DoorFlushInput();
    char key = ReadMenuKey();
    DoorWrite(std::string(1, key), true);
    switch (key) {
    case 'Q':
        QuitRequested = true;
        return;
    case '!':
        ColorToggle();
        return;
    case '?':
        DoorNewLine();
        DoorFlushInput();
        DoorClearScreen();
        EndOnSignalReleaseOnCarrierLoss();
        ShowHelp();
        return;
    default:
        DatabaseMenu(DoorConfig.Entries[CurrentChoice].Path);
        return;
    }
}

void AskColorMode() {
    DoorClearScreen();
    DoorSetColor(White);
    DoorWrite("Select ANSI Color? [Y/N] ", false);
    char answer;
    do {
        answer = Upper(DoorReadKey());
    } while (answer != 'Y' && answer != 'N');
    if (answer == 'Y') {
        DoorSession.AnsiColor = true;
        DoorColor(BoldBlue, BoldWhite);
        DoorWrite("Yes", true);
    } else {
        DoorSession.AnsiColor = false;
        DoorSetColor(BoldWhite);
        DoorWrite("No", true);
    }
    DoorNewLine();
    DoorSetColor(BoldWhite);
}
