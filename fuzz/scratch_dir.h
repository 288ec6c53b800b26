// A scratch directory for a fuzz entry's files, in the temporary directory and removed when
// the process ends: the tests replay the corpora in many processes, each with its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

inline std::vector<std::string>& FuzzScratchDirsMade() {
    static std::vector<std::string> made;
    return made;
}

inline pid_t& FuzzScratchDirsOwner() {
    static pid_t owner = 0;
    return owner;
}

// Only the process that made them: a forked child (a death test) that exits leaves them to it.
inline void FuzzRemoveScratchDirs() {
    if (getpid() != FuzzScratchDirsOwner()) return;
    std::error_code ignored;
    for (const std::string& dir : FuzzScratchDirsMade())
        std::filesystem::remove_all(dir, ignored);
}

// An empty string when no directory could be made.
inline std::string FuzzMakeScratchDir(const std::string& prefix) {
    std::error_code ignored;
    std::string pattern =
        (std::filesystem::temp_directory_path(ignored) / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return "";
    if (FuzzScratchDirsMade().empty()) {
        FuzzScratchDirsOwner() = getpid();
        std::atexit(FuzzRemoveScratchDirs);
    }
    FuzzScratchDirsMade().push_back(pattern);
    return pattern;
}
