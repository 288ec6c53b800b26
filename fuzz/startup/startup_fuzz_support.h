// Shared by the start-up fuzz targets: runs the start-up on given arguments in a scratch
// directory, with console output captured and an exit of the door turned into a return.
#pragma once

#include <string>
#include <vector>

// Runs DoorStartup; returns the exit code the door chose, or -1 when it returned normally.
int RunStartupCaught(const std::vector<std::string>& args);
// A directory of its own for the fuzz run (created once).
const std::string& FuzzScratchDir();
