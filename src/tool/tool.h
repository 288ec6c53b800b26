// What every command of vendrix-admin shares: its arguments, its exit codes, its output and
// the row that names it, with its usage, in the tool's table of commands.
#pragma once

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
};

// Standard output and standard error.
void AdminOut(const std::string& text);
void AdminError(const std::string& text);
// "Usage: vendrix-admin NAME USAGE" and a line end.
std::string AdminUsageLine(const AdminCommand& command);
// "vendrix-admin: " + message and the command's usage line on standard error; returns
// AdminBadCommandLine.
int AdminCommandUsageError(const AdminCommand& command, const std::string& message);
