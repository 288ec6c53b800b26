// What every command of vendrix-admin shares: its arguments, its exit codes, its output and
// the row that names it, with its usage, in the tool's table of commands.
#pragma once

#include <span>
#include <string>
#include <vector>

// The arguments after the command's name.
using AdminArgs = std::vector<std::string>;

// Exit codes of every command.
enum : int { AdminOk = 0, AdminProblem = 1, AdminBadCommandLine = 2 };

// One command: each room of commands lists its own rows; vendrix-admin's table is theirs.
struct AdminCommand {
    const char* Name;
    const char* Usage; // the arguments after the name
    const char* Summary;
    int (*Run)(const AdminArgs& args);
    // Its --help's list of options, a line each with its value and default ("" for none).
    const char* Options = "";
};

// Standard output and standard error.
void AdminOut(const std::string& text);
void AdminError(const std::string& text);
// "Usage: vendrix-admin NAME USAGE" and a line end.
std::string AdminUsageLine(const AdminCommand& command);
// "vendrix-admin: " + message on standard error, and the usage line of the command of that
// name among commands; returns AdminBadCommandLine.
int AdminCommandUsageError(std::span<const AdminCommand> commands, const std::string& name,
                           const std::string& message);
