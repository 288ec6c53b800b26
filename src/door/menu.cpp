// The main menu and the colour question.
#include "door/door.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cctype>

void AskColorMode() {
    DoorClearScreen();
    DoorSetColor(37);
    DoorWrite("Select ANSI Color? [Y/N] ", false);
    char answer;
    do {
        answer = static_cast<char>(std::toupper(static_cast<unsigned char>(DoorReadKey())));
    } while (answer != 'Y' && answer != 'N');
    if (answer == 'Y') {
        DoorSession.AnsiColor = true;
        DoorColor(84, 87);
        DoorWrite("Yes", true);
    } else {
        DoorSession.AnsiColor = false;
        DoorSetColor(87);
        DoorWrite("No", true);
    }
    DoorWrite("", true);
    DoorSetColor(87);
}
