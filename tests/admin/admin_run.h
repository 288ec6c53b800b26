// Runs the real vendrix-admin as a sysop does: in a directory, with settings, its standard
// output and error and its exit code kept.
#pragma once

#include "door_harness.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace admin_test {

struct AdminResult {
    int Exit = -1;
    std::string Out, Err;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command line after the program name. As root with asUid set, runs as that user (from a
// copy of the program that the user can reach), so that file modes hold.
inline AdminResult RunAdmin(const std::string& dir, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}, int asUid = -1,
                            const std::string& input = "") {
    namespace fs = std::filesystem;
    std::string program = VENDRIX_ADMIN_PATH;
    ScratchDir outputs;
    if (asUid >= 0) {
        program = outputs.File("vendrix-admin");
        fs::copy_file(VENDRIX_ADMIN_PATH, program);
        chmod(outputs.Path().c_str(), 0777);
    }
    std::string outFile = outputs.File("out"), errFile = outputs.File("err"),
                inFile = outputs.File("in");
    outputs.Write("in", input);
    pid_t child = fork();
    if (child == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        int in = open(inFile.c_str(), O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (asUid >= 0) {
            auto id = static_cast<uid_t>(asUid);
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(126);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copy = args;
        for (std::string& arg : copy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    AdminResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.Exit = WEXITSTATUS(status);
    result.Out = ReadWhole(outFile);
    result.Err = ReadWhole(errFile);
    return result;
}

// The lines of text that begin with prefix.
inline std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// Runs Debian's python3 (not one earlier in PATH) on a script in dir; its exit code.
inline int RunPython(const std::string& dir, const std::string& script) {
    std::string file = dir + "/script.py";
    std::ofstream(file) << script;
    std::string command = "cd '" + dir + "' && /usr/bin/python3 script.py > script.out 2>&1";
    return std::system(command.c_str());
}

inline void CopyDemo(const ScratchDir& dir) {
    for (const char* name : {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL",
                             "MERCH.DBF", "Intro.ANS", "Intro.ASC", "Help.ANS", "Help.ASC"})
        dir.Write(name, ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/demo/" + name));
}

} // namespace admin_test
