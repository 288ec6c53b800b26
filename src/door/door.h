// The door program: the whole run, and the answers to --help and --version.
#pragma once

#include <string>

// The whole run of the door; does not return.
[[noreturn]] void DoorMain();
// The answer to a lone "--help" (the usage) or "--version" on standard output, as Linux
// programs give it, before the console is taken over; false for any other argument.
bool DoorAnswerInformation(const std::string& argument);

// The configuration file (DoorSession.ConfigFileName): BBS name, menu description and the
// databases, each a letter, a description and a path without extension.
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
// Reads the configuration file into DoorConfig; a missing file ends the program.
void LoadConfig();

// Puts the door subsystem's globals back to their initial values (tests).
void DoorInit();
