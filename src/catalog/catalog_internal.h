// Pieces shared by the catalogue's own files; not part of its interface.
#pragma once

#include <string>

// The chosen database's path and base name, without extension.
std::string ChosenPath();
// Opens the chosen database's table; when it cannot be opened, tells the caller, waits for a
// key and returns false.
bool OpenChosenTable();
// Reads a key until it is one of the given upper-case keys; returns it upper-cased.
char ReadChoiceKey(const char* accepted);
// A record screen's prompt in blue, then the caller's key among accepted, shown in white; keys
// typed after it are dropped.
char AskRecordKey(const char* prompt, const char* accepted);
// The "Record #n of m" heading line of a found record.
void WriteRecordHeading();
// DoorWrite of a text of any length, in pieces that DoorWrite takes whole.
void WriteLong(const std::string& text, bool lineEnd);
