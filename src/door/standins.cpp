// The least of the configuration, menus and prompts that lets the program run.
#include "door/door.h"
#include "term/term.h"

DoorConfigRecord DoorConfig;
bool MoreStop = false;
bool MoreNonstop = false;

char ChoiceLetter(int entry) {
    return static_cast<char>(entry <= 16 ? 'A' + entry - 1 : 'A' + entry);
}

void LoadConfig() {}
void CentreHeadings() {}
void MainMenu() {
    QuitRequested = true;
}
void WaitForEnter() {}
void ShowAborted() {}
void MorePrompt() {}
void ShowIntro() {}
void ShowHelp() {}
void DoorInit() {
    DoorConfig = DoorConfigRecord();
    QuitRequested = OrderFormDone = false;
    CurrentChoice = 1;
    MoreStop = MoreNonstop = false;
}
