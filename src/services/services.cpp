// The rows of the commands that serve callers in the tool's table.
#include "services/services.h"
#include "services/services_internal.h"

namespace {
const AdminCommand Commands[] = {
    {"spy", "PATH", "watch a node's screen and type on its keyboard (Ctrl-] detaches)", AdminSpy},
    {"node", "[--minutes N] [--nodes DIR] [--line SETTING] CONFIG",
     "serve one telnet caller on standard input and output, with no board", AdminNode},
    {"web", "CONFIG [--listen ADDR:PORT] [--max-calls N] [--page DIR]",
     "serve the shop to web browsers, each WebSocket connection one call", AdminWeb},
};
} // namespace

std::span<const AdminCommand> ServicesCommands() {
    return Commands;
}

int ServicesUsageError(const std::string& command, const std::string& message) {
    return AdminCommandUsageError(Commands, command, message);
}
