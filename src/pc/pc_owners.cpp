// Who owns a file and who may read or write it, for the sysop's reports: the owner's and the
// group's names, and the permission bits weighed for this process's user and groups.
#include "pc/pc.h"
#include "pc/pc_syscalls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Turns ids and mode bits into names and access answers, and makes, re-owns and opens files, with
// system calls going through PcPlatform.Sys. PcPathFactsOf joins the name lookups and InGroup into
// one report, judged by the effective ids. An ownership record filled by PcOwnershipOf can later
// be handed to PcGiveOwnership to put the same owner, group and mode on another file.
std::string UserName(uid_t uid) {
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    // A lookup can return 0 and still leave found null when no entry exists, so both are tested;
    // otherwise the number itself serves as the name.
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

// The effective group is tested first because the supplementary list need not contain it. The
// first Getgroups call only asks for the size; if the second fails with -1, the loop does not run
// and the answer is false.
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
    // Stat follows links, so the facts describe the target. On failure the facts go back as
    // constructed, with no field filled in.
    if (linuxPath.empty() || PcPlatform.Sys.Stat(linuxPath.c_str(), &st) != 0) return facts;
    facts.Exists = true;
    facts.IsDirectory = S_ISDIR(st.st_mode);
    facts.IsRegular = S_ISREG(st.st_mode);
    // Drops the file type but keeps the setuid, setgid and sticky bits beside the nine permission
    // bits.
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

// Follows links one hop at a time, at most 40, so a loop ends. A dangling link yields the missing
// target's path, not an empty string.
std::string PcFollowLinks(const std::string& linuxPath) {
    std::string path = linuxPath;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (PcPlatform.Sys.Lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t length = PcPlatform.Sys.Readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return path;
        // Readlink adds no terminating zero, so the length bounds the string.
        std::string next(target, static_cast<std::size_t>(length));
        std::size_t slash = path.rfind('/');
        // A relative target counts from the link's own directory: /a/b pointing to c becomes /a/c.
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return path;
}

bool PcMakePrivateFile(const std::string& linuxPath, std::string& reason) {
    // The result is ignored: if the name is still there, O_EXCL makes the open fail and that error
    // becomes the reason.
    PcPlatform.Sys.Unlink(linuxPath.c_str());
    int fd = PcPlatform.Sys.Open(linuxPath.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    PcPlatform.Sys.Close(fd);
    return true;
}

bool PcOwnershipOf(const std::string& linuxPath, PcOwnership& ownership) {
    struct stat st;
    if (PcPlatform.Sys.Stat(linuxPath.c_str(), &st) != 0) return false;
    ownership.IsRegular = S_ISREG(st.st_mode);
    ownership.Owner = st.st_uid;
    ownership.Group = st.st_gid;
    ownership.Mode = st.st_mode & 07777;
    return true;
}

// Works through one descriptor, so each step hits the same file even if the path is renamed
// meanwhile. With old null, the file gets the mode a newly created one would have.
PcOwnershipStep PcGiveOwnership(const std::string& linuxPath, const PcOwnership* old,
                                std::string& reason) {
    int fd = PcPlatform.Sys.Open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        reason = std::strerror(errno);
        return PcOwnershipStep::Open;
    }
    PcOwnershipStep failed = PcOwnershipStep::Done;
    if (old) {
        struct stat now;
        // The owner goes first, since changing it can clear the setuid and setgid bits that Fchmod
        // then sets.
        if (PcPlatform.Sys.Fstat(fd, &now) == 0 &&
            (now.st_uid != old->Owner || now.st_gid != old->Group) &&
            PcPlatform.Sys.Fchown(fd, old->Owner, old->Group) != 0)
            failed = PcOwnershipStep::Owner;
        else if (PcPlatform.Sys.Fchmod(fd, old->Mode) != 0)
            failed = PcOwnershipStep::Mode;
    } else {
        // The mask can only be read by replacing it, so it is put back at once; 022 gives mode
        // 0644.
        mode_t mask = PcPlatform.Sys.Umask(0);
        PcPlatform.Sys.Umask(mask);
        if (PcPlatform.Sys.Fchmod(fd, 0666 & ~mask) != 0) failed = PcOwnershipStep::Mode;
    }
    // Taken before Close, which may overwrite errno.
    if (failed != PcOwnershipStep::Done) reason = std::strerror(errno);
    PcPlatform.Sys.Close(fd);
    return failed;
}

std::FILE* PcOpenStream(const std::string& linuxPath, const char* access) {
    return PcPlatform.Sys.Fopen(linuxPath.c_str(), access);
}
