// The command line of vendrix-admin: one table of commands, each with its usage, so that a
// new command is one more row in the room that holds it.
#include "admin/admin.h"
#include "services/services.h"
#include "shopfiles/shopfiles.h"

#include <vector>

namespace {
// The shop's files first, then the services.
const std::vector<AdminCommand>& Commands() {
    static const std::vector<AdminCommand> commands = [] {
        std::vector<AdminCommand> rows;
        for (std::span<const AdminCommand> room : {ShopFilesCommands(), ServicesCommands()})
            rows.insert(rows.end(), room.begin(), room.end());
        return rows;
    }();
    return commands;
}

const AdminCommand* FindCommand(const std::string& name) {
    for (const AdminCommand& command : Commands())
        if (name == command.Name) return &command;
    return nullptr;
}

std::string UsageText() {
    std::string text = "Usage:";
    bool first = true;
    for (const AdminCommand& command : Commands()) {
        text += std::string(first ? " " : "       ") + "vendrix-admin " + command.Name + " " +
                command.Usage + "\n";
        first = false;
    }
    text += "       vendrix-admin --help | --version\n";
    return text;
}

std::string HelpText() {
    std::string text = UsageText() + "\nSysop's tool of the VENDRIX shopping door.\n\n";
    for (const AdminCommand& command : Commands()) {
        std::string name = command.Name;
        text += "  " + name + std::string(name.size() < 8 ? 8 - name.size() : 1, ' ') +
                command.Summary + "\n";
    }
    text += "\nExit codes: 0 all is well, 1 a problem was found, 2 a bad command line.\n"
            "Manual: man vendrix-admin\n";
    return text;
}

// A command line that names no command of the table: the message and the whole usage.
int CommandLineError(const std::string& message) {
    AdminError("vendrix-admin: " + message + "\n" + UsageText());
    return AdminBadCommandLine;
}
} // namespace

int AdminMain(const AdminArgs& args) {
    if (args.empty()) return CommandLineError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        AdminOut(HelpText());
        return AdminOk;
    }
    if (args[0] == "--version") {
        AdminOut("vendrix-admin (VENDRIX 1.12b)\n");
        return AdminOk;
    }
    const AdminCommand* command = FindCommand(args[0]);
    if (!command) return CommandLineError("unknown command \"" + args[0] + "\"");
    AdminArgs rest(args.begin() + 1, args.end());
    if (rest.size() == 1 && rest[0] == "--help") {
        std::string options = command->Options;
        AdminOut(AdminUsageLine(*command) + command->Summary + "\n" +
                 (options.empty() ? "" : "\nOptions:\n" + options));
        return AdminOk;
    }
    return command->Run(rest);
}
