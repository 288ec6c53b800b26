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

// The configuration's records and LoadConfig are in door.h.
void CentreHeadings();

// ---------------------------------------------------------------------------------------------
// Main menu

void MainMenu();
void AskColorMode();
