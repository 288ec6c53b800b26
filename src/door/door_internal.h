// The door's own pieces (and its tests'): the driver's state, the configuration file and the
// main menu; not part of its interface.
#pragma once

#include <string>

// ---------------------------------------------------------------------------------------------
// Program driver

extern bool QuitRequested;
extern int CurrentChoice; // 1..25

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
