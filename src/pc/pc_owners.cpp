// Who owns a file and who may read or write it, for the sysop's reports: the owner's and the
// group's names, and the permission bits weighed for this process's user and groups.
#include "pc/pc.h"
#include "pc/pc_syscalls.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string UserName(uid_t uid) {
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (PcPlatform.Sys.GetpwuidR(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    struct group entry, *found = nullptr;
    char buffer[4096];
    if (PcPlatform.Sys.GetgrgidR(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

bool InGroup(gid_t gid) {
    if (PcPlatform.Sys.Getegid() == gid) return true;
    int count = PcPlatform.Sys.Getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = PcPlatform.Sys.Getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}
} // namespace

PcPathFacts PcPathFactsOf(const std::string& linuxPath) {
    PcPathFacts facts;
    struct stat st;
    if (linuxPath.empty() || PcPlatform.Sys.Stat(linuxPath.c_str(), &st) != 0) return facts;
    facts.Exists = true;
    facts.IsDirectory = S_ISDIR(st.st_mode);
    facts.IsRegular = S_ISREG(st.st_mode);
    facts.Mode = st.st_mode & 07777;
    facts.Owner = UserName(st.st_uid);
    facts.Group = GroupName(st.st_gid);
    // The class of the permission bits that applies, as the kernel picks it; root reads and
    // writes whatever the bits say.
    unsigned bits = PcPlatform.Sys.Geteuid() == st.st_uid ? (st.st_mode >> 6) & 7
                    : InGroup(st.st_gid)                  ? (st.st_mode >> 3) & 7
                                                          : st.st_mode & 7;
    bool root = PcPlatform.Sys.Geteuid() == 0;
    facts.Readable = root || (bits & 4) != 0;
    facts.Writable = root || (bits & 2) != 0;
    return facts;
}

std::string PcUserName() {
    return UserName(PcPlatform.Sys.Geteuid());
}

bool PcRunsAsRoot() {
    return PcPlatform.Sys.Geteuid() == 0;
}
