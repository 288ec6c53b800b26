// The sysop's tool, vendrix-admin: its command line, over the commands of the rooms below,
// each reading the shop through the door's own code and never changing what the door reads.
#pragma once

#include "tool/tool.h"

// The whole command line without the program name; the exit code.
int AdminMain(const AdminArgs& args);
