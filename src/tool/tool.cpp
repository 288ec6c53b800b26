// The output of vendrix-admin's commands.
#include "tool/tool.h"
#include "pc/pc.h"
#include "screen/screen.h"

void AdminOut(const std::string& text) {
    PcStandardOutputWrite(text);
}

void AdminError(const std::string& text) {
    PcStandardErrorWrite(text);
}

std::string AdminUsageLine(const AdminCommand& command) {
    return std::string("Usage: vendrix-admin ") + command.Name + " " + command.Usage + "\n";
}

int AdminCommandUsageError(std::span<const AdminCommand> commands, const std::string& name,
                           const std::string& message) {
    AdminError("vendrix-admin: " + message + "\n");
    for (const AdminCommand& command : commands)
        if (name == command.Name) AdminError(AdminUsageLine(command));
    return AdminBadCommandLine;
}
