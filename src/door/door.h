// Door program and menus: the driver, the configuration file and the main menu.
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// Program driver

extern bool QuitRequested;
extern int CurrentChoice; // 1..25

// The whole run of the door; does not return.
[[noreturn]] void DoorMain();
// The answer to a lone "--help" (the usage) or "--version" on standard output, as Linux
// programs give it, before the console is taken over; false for any other argument.
bool DoorAnswerInformation(const std::string& argument);
void ResetMenuState();

// ---------------------------------------------------------------------------------------------
// Configuration file

struct CatalogChoice {
    char Letter = ' ';
    std::string Description; // at most 70
    std::string Path;        // at most 80
};

struct DoorConfigRecord {
    std::string BbsName;         // at most 50
    std::string MenuDescription; // at most 50
    int ChoiceCount = 0;
    CatalogChoice Entries[26]; // 1..25
};
extern DoorConfigRecord DoorConfig;

char ChoiceLetter(int entry); // A..P, R..Z for entries 1..25
void LoadConfig();
void CentreHeadings();

// ---------------------------------------------------------------------------------------------
// Main menu

void MainMenu();
void AskColorMode();

// Puts the door subsystem's globals back to their initial values (tests).
void DoorInit();
