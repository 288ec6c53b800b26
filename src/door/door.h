// The door program: the whole run, and the answers to --help and --version.
#pragma once

#include <string>

// The whole run of the door; does not return.
[[noreturn]] void DoorMain();
// The answer to a lone "--help" (the usage) or "--version" on standard output, as Linux
// programs give it, before the console is taken over; false for any other argument.
bool DoorAnswerInformation(const std::string& argument);

// Puts the door subsystem's globals back to their initial values (tests).
void DoorInit();
