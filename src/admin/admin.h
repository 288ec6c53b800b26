// The sysop's tool, vendrix-admin: its commands, each reading the shop through the door's
// own code and never changing what the door reads.
#pragma once

#include <string>
#include <vector>

// The arguments after the command's name.
using AdminArgs = std::vector<std::string>;

// Exit codes of every command.
enum : int { AdminOk = 0, AdminProblem = 1, AdminBadCommandLine = 2 };

// The whole command line without the program name; the exit code.
int AdminMain(const AdminArgs& args);

// Standard output and standard error.
void AdminOut(const std::string& text);
void AdminError(const std::string& text);
// "vendrix-admin: " + message and the command's usage line on standard error; returns
// AdminBadCommandLine.
int AdminUsageError(const std::string& command, const std::string& message);

// The commands.
int AdminCheck(const AdminArgs& args);
int AdminOrders(const AdminArgs& args);
int AdminImport(const AdminArgs& args);
int AdminExport(const AdminArgs& args);
int AdminSpy(const AdminArgs& args);
int AdminNode(const AdminArgs& args);
int AdminWeb(const AdminArgs& args);

// Code page 437 bytes as UTF-8 (control characters kept as they are).
std::string AdminCp437ToUtf8(const std::string& bytes);
// Code page 437 bytes as one CSV cell in UTF-8, quoted when it holds a comma, a quote or a
// line break.
std::string AdminCsvCell(const std::string& cp437);
// A text as a JSON string, quotes included; the text is UTF-8.
std::string AdminJsonString(const std::string& utf8);
