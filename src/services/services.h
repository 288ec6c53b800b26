// The commands of vendrix-admin that serve the door to callers, or its screen to the sysop:
// node (one telnet caller with no board), web (browsers) and spy (a node's screen).
#pragma once

#include "tool/tool.h"

#include <span>

// spy, node, ssh-check and web, in the order the tool lists them.
std::span<const AdminCommand> ServicesCommands();

int AdminSpy(const AdminArgs& args);
int AdminNode(const AdminArgs& args);
int AdminWeb(const AdminArgs& args);
int AdminSshCheck(const AdminArgs& args);
