// The commands of vendrix-admin on the shop's files, each read through the door's own code:
// check (a whole shop), import and export (its tables), orders (the order files the door
// writes). None changes a file the door reads.
#pragma once

#include "tool/tool.h"

#include <span>
#include <string>
#include <string_view>

// Forgets what the last command left: the shop check's findings, an import's conversions and
// shapelib's last message, an export's open table. Called where the program starts; a
// command after it runs as in a fresh process.
void ShopFilesInit();

// check, orders, import and export, in the order the tool lists them.
std::span<const AdminCommand> ShopFilesCommands();

int AdminCheck(const AdminArgs& args);
int AdminOrders(const AdminArgs& args);
int AdminImport(const AdminArgs& args);
int AdminExport(const AdminArgs& args);

// Code page 437 bytes as UTF-8 (control characters kept as they are).
std::string AdminCp437ToUtf8(const std::string& bytes);
// A text as a JSON string, quotes included; the text is UTF-8.
std::string AdminJsonString(const std::string& utf8);
// The same, appended to out.
void AdminAppendJsonString(std::string& out, std::string_view utf8);
