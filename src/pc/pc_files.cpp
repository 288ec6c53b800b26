// DOS file services on Linux: case-blind names, drive mapping, the read-only attribute, DOS
// error codes, and the text files of the door's language.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int PcDosErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return DosOk;
    case ENOENT:
        return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
        return DosAccessDenied;
    case EBADF:
        return DosInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DosDiskWriteError;
    case EIO:
        return DosHardwareFailure;
    default:
        return DosInvalidFunction;
    }
}

namespace {
bool IsDirectory(const std::string& path) {
    struct stat st;
    return PcPlatform.Sys.Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Directories are read at every open: through getdents64 into this one buffer, where opendir
// would allocate and free a buffer of its own each time.
alignas(8) unsigned char DirectoryEntries[32 * 1024];

// A name that ends in a separator names a directory, never a file: DOS fails to open or
// create a file by such a name with code 3.
bool NamesDirectory(const std::string& dosName) {
    return !dosName.empty() && (dosName.back() == '\\' || dosName.back() == '/');
}

// A link exists as spelt even when what it points to does not: it is never passed over for a
// look-alike spelling.
bool Exists(const std::string& path) {
    struct stat st;
    return PcPlatform.Sys.Lstat(path.c_str(), &st) == 0;
}

// Finds the entry of dir whose name equals name without regard to ASCII letter case, for a
// name that does not exist as spelt. Of several such entries the smallest in byte order wins,
// so that every other spelling of one DOS name lands on the same file.
bool FindCaseBlind(const std::string& dir, const std::string& name, std::string& found) {
    int fd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(dir.empty() ? "." : dir.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    });
    if (fd < 0) return false;
    bool ok = false;
    for (;;) {
        ssize_t n = PcPlatform.Sys.Getdents64(fd, DirectoryEntries, sizeof DirectoryEntries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(DirectoryEntries + at);
            at += e->d_reclen;
            if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
            if (!ok || std::strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
            ok = true;
        }
    }
    PcPlatform.Sys.Close(fd);
    return ok;
}

// The read-only attribute: a file without any write permission bit. Checked by ourselves so
// that it holds for root too, as it does on DOS.
bool HasReadOnlyAttribute(const std::string& path) {
    struct stat st;
    return PcPlatform.Sys.Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0222) == 0;
}

std::vector<std::string> HandleNames;

void RememberHandle(int handle, const std::string& path) {
    if (handle < 0) return;
    if (HandleNames.size() <= static_cast<std::size_t>(handle))
        HandleNames.resize(static_cast<std::size_t>(handle) + 1);
    HandleNames[static_cast<std::size_t>(handle)] = path;
}
} // namespace

const std::string& PcHandlePath(int handle) {
    static const std::string none;
    if (handle < 0 || static_cast<std::size_t>(handle) >= HandleNames.size()) return none;
    return HandleNames[static_cast<std::size_t>(handle)];
}

int PcResolvePath(const std::string& dosName, std::string& linuxPath) {
    linuxPath.clear();
    std::string name = dosName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return DosFileNotFound;
    std::string root;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        std::string setting = std::string("VENDRIX_DRIVE_") + drive;
        root = PcSetting(setting.c_str());
        if (root.empty()) return DosPathNotFound;
        name = name.substr(2);
        if (root.back() != '/') root += '/';
        while (!name.empty() && name[0] == '/')
            name.erase(0, 1);
    } else if (name[0] == '/') {
        root = "/";
        while (!name.empty() && name[0] == '/')
            name.erase(0, 1);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (!part.empty()) parts.push_back(part);
        start = slash + 1;
    }
    if (parts.empty()) {
        linuxPath = root.empty() ? "." : root;
        return DosOk;
    }
    std::string path = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        std::string candidate = path + part;
        std::string here = path.empty() ? "." : path;
        // The spelling given wins where it exists: a look-alike made beside it (SHOP/ beside
        // shop/ in a directory that others may write) never takes its place.
        std::string found;
        if (part != "." && part != ".." && !Exists(candidate) && FindCaseBlind(here, part, found))
            candidate = path + found;
        if (!last) {
            if (!IsDirectory(candidate)) return DosPathNotFound;
            path = candidate + "/";
        } else {
            path = candidate;
        }
    }
    linuxPath = path;
    return DosOk;
}

int PcFileOpen(const std::string& dosName, PcOpenMode mode, int& handle) {
    handle = -1;
    if (NamesDirectory(dosName)) return DosPathNotFound;
    std::string path;
    int err = PcResolvePath(dosName, path);
    if (err) return err;
    if (IsDirectory(path)) return DosAccessDenied;
    if (mode == PcReadWrite && HasReadOnlyAttribute(path)) return DosAccessDenied;
    // Opened without blocking so that a FIFO in place of a file cannot hang the door; the
    // descriptor is made blocking again at once.
    int flags = (mode == PcReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = PcRetryEintr([&] { return PcPlatform.Sys.Open(path.c_str(), flags, 0); });
    if (fd < 0) return PcDosErrorFromErrno(errno);
    // A device or a FIFO (/dev/zero as a catalogue, a pipe with a writer that never stops)
    // could be read for ever: only a regular file counts as a file.
    struct stat st;
    if (PcPlatform.Sys.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        PcPlatform.Sys.Close(fd);
        return DosAccessDenied;
    }
    PcPlatform.Sys.FcntlFlags(fd, F_SETFL, PcPlatform.Sys.FcntlFlags(fd, F_GETFL, 0) & ~O_NONBLOCK);
    handle = fd;
    RememberHandle(fd, path);
    return DosOk;
}

namespace {
// Create or open-or-create: the same DOS checks, only the flags differ.
int CreateWithFlags(const std::string& dosName, int flags, int& handle) {
    handle = -1;
    if (NamesDirectory(dosName)) return DosPathNotFound;
    std::string path;
    int err = PcResolvePath(dosName, path);
    if (err) return err;
    if (IsDirectory(path)) return DosAccessDenied;
    if (HasReadOnlyAttribute(path)) return DosAccessDenied;
    int fd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(path.c_str(), flags | O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    });
    if (fd < 0) return PcDosErrorFromErrno(errno);
    handle = fd;
    RememberHandle(fd, path);
    return DosOk;
}
} // namespace

int PcFileCreate(const std::string& dosName, int& handle) {
    return CreateWithFlags(dosName, O_TRUNC, handle);
}

int PcFileOpenOrCreate(const std::string& dosName, int& handle) {
    return CreateWithFlags(dosName, 0, handle);
}

int PcFileRead(int handle, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    // Every long read (a huge file, a scan of a table) reads again and again: here it stops
    // once the caller has hung up.
    PcNoticeSignal();
    if (handle < 0) return DosInvalidHandle;
    char* p = static_cast<char*>(buffer);
    while (got < size) {
        ssize_t n = PcRetryEintr([&] { return PcPlatform.Sys.Read(handle, p + got, size - got); });
        if (n < 0) return PcDosErrorFromErrno(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return DosOk;
}

int PcFileReadAt(int handle, std::int64_t offset, void* buffer, std::size_t size,
                 std::size_t& got) {
    got = 0;
    PcNoticeSignal();
    if (handle < 0) return DosInvalidHandle;
    if (offset < 0) return DosInvalidFunction;
    char* p = static_cast<char*>(buffer);
    while (got < size) {
        ssize_t n = PcRetryEintr([&] {
            return PcPlatform.Sys.Pread(
                handle, p + got, size - got,
                static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        });
        if (n < 0) return PcDosErrorFromErrno(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return DosOk;
}

int PcFileWrite(int handle, const void* data, std::size_t size) {
    if (handle < 0) return DosInvalidHandle;
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n =
            PcRetryEintr([&] { return PcPlatform.Sys.Write(handle, p + done, size - done); });
        if (n < 0) return PcDosErrorFromErrno(errno);
        if (n == 0) return DosDiskWriteError;
        done += static_cast<std::size_t>(n);
    }
    return DosOk;
}

int PcFileSeek(int handle, std::int64_t offset) {
    if (handle < 0) return DosInvalidHandle;
    if (offset < 0) return DosInvalidFunction;
    if (PcPlatform.Sys.Lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0)
        return PcDosErrorFromErrno(errno);
    return DosOk;
}

int PcFileSize(int handle, std::int64_t& size) {
    struct stat st;
    if (PcPlatform.Sys.Fstat(handle, &st) != 0) return PcDosErrorFromErrno(errno);
    size = st.st_size;
    return DosOk;
}

int PcFileClose(int handle) {
    if (handle < 0) return DosInvalidHandle;
    if (PcPlatform.Sys.Close(handle) != 0 && errno != EINTR) return PcDosErrorFromErrno(errno);
    RememberHandle(handle, "");
    return DosOk;
}

int PcFileDelete(const std::string& dosName) {
    if (NamesDirectory(dosName)) return DosPathNotFound;
    std::string path;
    int err = PcResolvePath(dosName, path);
    if (err) return err;
    if (HasReadOnlyAttribute(path)) return DosAccessDenied;
    if (PcPlatform.Sys.Unlink(path.c_str()) != 0) return PcDosErrorFromErrno(errno);
    return DosOk;
}

int PcFileRename(const std::string& dosFrom, const std::string& dosTo) {
    if (NamesDirectory(dosFrom) || NamesDirectory(dosTo)) return DosPathNotFound;
    std::string from, to;
    int err = PcResolvePath(dosFrom, from);
    if (!err) err = PcResolvePath(dosTo, to);
    if (err) return err;
    if (PcPlatform.Sys.Rename(from.c_str(), to.c_str()) != 0) return PcDosErrorFromErrno(errno);
    return DosOk;
}

// ---------------------------------------------------------------------------------------------
// Text files

namespace {
void ResetText(PcTextFile& file) {
    file.Handle = -1;
    file.IsOpen = false;
    file.ForWriting = false;
    file.AtEnd = false;
    file.Rule = PcLinesOfSysopFiles;
    file.BufferPos = file.BufferLen = 0;
    file.Pending.clear();
    file.ReadFault = nullptr;
}

[[noreturn]] void ReadFailed(PcTextFile& file, int err) {
    if (file.ReadFault) file.ReadFault();
    PcRuntimeError(err);
}

// Next byte without taking it; -1 at the end of the data or at Ctrl-Z.
int PeekByte(PcTextFile& file) {
    if (file.AtEnd) return -1;
    if (file.BufferPos >= file.BufferLen) {
        std::size_t got = 0;
        int err = PcFileRead(file.Handle, file.Buffer, sizeof file.Buffer, got);
        if (err) ReadFailed(file, err);
        file.BufferPos = 0;
        file.BufferLen = got;
        if (got == 0) {
            file.AtEnd = true;
            return -1;
        }
    }
    int c = file.Buffer[file.BufferPos];
    if (c == 0x1A) {
        file.AtEnd = true;
        return -1;
    }
    return c;
}

void CheckReadable(PcTextFile& file) {
    if (!file.IsOpen || file.ForWriting) PcRuntimeError(DosFileNotOpen);
}
} // namespace

namespace {
// Ctrl-Z bytes that end the file are dropped so that appended lines are not hidden behind
// them; one earlier in the file is text and stays, with the lines after it. Leaves the file's
// position at its end.
void DropClosingCtrlZ(int handle) {
    std::int64_t size = 0;
    if (PcFileSize(handle, size) == DosOk && size > 0) {
        std::int64_t start = size > 128 ? size - 128 : 0;
        unsigned char tail[128];
        std::size_t got = 0;
        if (PcFileSeek(handle, start) == DosOk &&
            PcFileRead(handle, tail, static_cast<std::size_t>(size - start), got) == DosOk) {
            std::size_t keep = got;
            while (keep > 0 && tail[keep - 1] == 0x1A)
                --keep;
            if (keep < got) {
                int cut = PcPlatform.Sys.Ftruncate(handle, start + static_cast<std::int64_t>(keep));
                (void)cut; // a file that cannot be cut keeps its Ctrl-Z, as before
            }
        }
    }
    PcPlatform.Sys.Lseek(handle, 0, SEEK_END);
}
} // namespace

int PcTextOpen(PcTextFile& file, const std::string& dosName, PcTextMode mode, PcLineRule rule) {
    ResetText(file);
    int err = mode == PcTextCreated      ? PcFileCreate(dosName, file.Handle)
              : mode == PcTextForReading ? PcFileOpen(dosName, PcReadOnlyShared, file.Handle)
                                         : PcFileOpen(dosName, PcReadWrite, file.Handle);
    if (err) return err;
    file.IsOpen = true;
    file.Rule = rule;
    file.ForWriting = mode == PcTextCreated || mode == PcTextAppended;
    if (mode == PcTextAppended) DropClosingCtrlZ(file.Handle);
    return DosOk;
}

bool PcTextEof(PcTextFile& file) {
    CheckReadable(file);
    return PeekByte(file) < 0;
}

namespace {
// The length of the run before the first LF (when it ends a line) or Ctrl-Z: eight bytes at a
// time while none of them is below 1Bh.
std::size_t UntilLineFeedOrEnd(const unsigned char* bytes, std::size_t size, bool lineFeedEnds) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i ctrlZ = _mm_set1_epi8(0x1A);
    const __m128i lineFeed = _mm_set1_epi8(lineFeedEnds ? '\n' : 0x1A);
    for (; i + 16 <= size; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, ctrlZ), _mm_cmpeq_epi8(chunk, lineFeed)));
        if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(found));
    }
#endif
    for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, bytes + i, 8);
        if ((word - ones * 0x1B) & ~word & (ones * 0x80)) break;
    }
    for (; i < size; ++i)
        if (bytes[i] == 0x1A || (lineFeedEnds && bytes[i] == '\n')) break;
    return i;
}
} // namespace

void PcTextReadLineInto(PcTextFile& file, std::string& line, std::size_t maxLength) {
    CheckReadable(file);
    line.clear();
    for (;;) {
        if (PeekByte(file) < 0) break; // refills the buffer; -1 at the end or at Ctrl-Z
        // The run up to the first byte that ends the line or the file goes in whole.
        const unsigned char* start = file.Buffer + file.BufferPos;
        std::size_t run = file.BufferLen - file.BufferPos;
        if (const void* cr = std::memchr(start, '\r', run))
            run = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - start);
        run = UntilLineFeedOrEnd(start, run, file.Rule == PcLinesOfSysopFiles);
        if (line.size() < maxLength)
            line.append(reinterpret_cast<const char*>(start),
                        std::min(run, maxLength - line.size()));
        file.BufferPos += run;
        if (file.BufferPos >= file.BufferLen) continue;
        int c = PeekByte(file);
        if (c < 0) break; // Ctrl-Z
        ++file.BufferPos;
        if (c == '\r') {
            if (PeekByte(file) == '\n') ++file.BufferPos;
            break;
        }
        break; // a lone LF in a sysop's file
    }
}

namespace {
bool EndsOrBreaksLine(unsigned char c) {
    return c == '\r' || c == '\n' || c == 0x1A;
}

// The first CR, LF or Ctrl-Z at or after from, or size. Thirty-two bytes a step are tested for
// any byte up to 1Ah (ESC, which every colour begins with, is above); a tab or a bell found so
// is passed over.
std::size_t NextLineByte(const unsigned char* bytes, std::size_t from, std::size_t size) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i ctrlZ = _mm_set1_epi8(0x1A);
    for (; i + 32 <= size; i += 32) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
        // A byte up to 1Ah is its own minimum with 1Ah.
        auto found = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, ctrlZ), low)) |
            (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(high, ctrlZ), high)) << 16));
        for (; found != 0; found &= found - 1) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(found));
            if (EndsOrBreaksLine(bytes[at])) return at;
        }
    }
#endif
    for (; i < size; ++i)
        if (EndsOrBreaksLine(bytes[i])) break;
    return i;
}

#if defined(__SSE2__)
// Of the 64 bytes at bytes: bit i set where byte i is CR, LF, Ctrl-Z.
struct LineBytes64 {
    std::uint64_t Cr = 0, Lf = 0, CtrlZ = 0;
};
LineBytes64 LineBytesIn64(const unsigned char* bytes) {
    LineBytes64 found;
    for (int part = 0; part < 4; ++part) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        auto mask = [&](char c) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)))))
                   << (16 * part);
        };
        found.Cr |= mask('\r');
        found.Lf |= mask('\n');
        found.CtrlZ |= mask(0x1A);
    }
    return found;
}

// Bits set, without the library call a build for any x86-64 makes of the builtin.
std::size_t BitCount(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}
#endif

// Where the whole lines at the start of bytes end that read back as they stand: each ended
// by CR LF, of at most maxLength characters, without LF or Ctrl-Z; at most maxLines of them.
std::size_t PlainLinesEnd(const unsigned char* bytes, std::size_t size, std::size_t maxLength,
                          std::size_t maxLines, std::size_t& lines) {
    std::size_t start = 0;
    lines = 0;
#if defined(__SSE2__)
    // Sixty-four bytes a step while every CR and LF in them pairs up and no Ctrl-Z is there;
    // the step with anything else, and the last few bytes, as below.
    for (std::size_t block = 0; block + 64 < size; block += 64) {
        const LineBytes64 found = LineBytesIn64(bytes + block);
        const std::uint64_t cr = found.Cr, lf = found.Lf;
        std::uint64_t lfAfter = bytes[block + 64] == '\n';
        std::uint64_t crBefore = block > 0 && bytes[block - 1] == '\r';
        std::uint64_t pairedCr = cr & ((lf >> 1) | (lfAfter << 63));
        std::uint64_t pairedLf = lf & ((cr << 1) | crBefore);
        std::size_t count = BitCount(pairedCr);
        if ((cr ^ pairedCr) | (lf ^ pairedLf) | found.CtrlZ || count > maxLines - lines) break;
        if (count == 0) {
            if (block + 64 - start > maxLength) break;
            continue;
        }
        // Lines after the first that ends here are shorter than the step.
        if (block + static_cast<std::size_t>(__builtin_ctzll(pairedCr)) - start > maxLength) break;
        start = block + 63 - static_cast<std::size_t>(__builtin_clzll(pairedCr)) + 2;
        lines += count;
    }
#endif
    for (; lines < maxLines; ++lines) {
        std::size_t end = NextLineByte(bytes, start, size);
        if (end + 1 >= size || bytes[end] != '\r' || bytes[end + 1] != '\n' ||
            end - start > maxLength)
            break;
        start = end + 2;
    }
    return start;
}
} // namespace

std::string_view PcTextTakeLines(PcTextFile& file, std::size_t maxLength, std::size_t maxLines,
                                 std::size_t& lines) {
    CheckReadable(file);
    lines = 0;
    if (maxLines == 0 || PeekByte(file) < 0) return {};
    std::size_t end = PlainLinesEnd(file.Buffer + file.BufferPos, file.BufferLen - file.BufferPos,
                                    maxLength, maxLines, lines);
    if (lines == 0 && file.BufferPos > 0) {
        // A line cut by the buffer's end: the rest of the buffer to its front, the file after it.
        std::size_t kept = file.BufferLen - file.BufferPos;
        std::memmove(file.Buffer, file.Buffer + file.BufferPos, kept);
        std::size_t got = 0;
        int err = PcFileRead(file.Handle, file.Buffer + kept, sizeof file.Buffer - kept, got);
        if (err) ReadFailed(file, err);
        file.BufferPos = 0;
        file.BufferLen = kept + got;
        end = PlainLinesEnd(file.Buffer, file.BufferLen, maxLength, maxLines, lines);
    }
    std::string_view taken(reinterpret_cast<const char*>(file.Buffer + file.BufferPos), end);
    file.BufferPos += end;
    return taken;
}

std::string PcTextReadLine(PcTextFile& file, std::size_t maxLength) {
    std::string line;
    PcTextReadLineInto(file, line, maxLength);
    return line;
}

void PcTextRewind(PcTextFile& file) {
    CheckReadable(file);
    int err = PcFileSeek(file.Handle, 0);
    if (err) ReadFailed(file, err);
    file.AtEnd = false;
    file.BufferPos = file.BufferLen = 0;
}

// Written text is handed to the system in steps of this size (and at every flush and close).
constexpr std::size_t PcTextWriteStep = 4096;

void PcTextWrite(PcTextFile& file, const std::string& text) {
    if (!file.IsOpen || !file.ForWriting) PcRuntimeError(DosFileNotOpen);
    file.Pending += text;
    if (file.Pending.size() >= PcTextWriteStep) PcTextFlush(file);
}

void PcTextWriteLine(PcTextFile& file, const std::string& text) {
    PcTextWrite(file, text + "\r\n");
}

void PcTextFlushAtExit(PcTextFile& file) {
    if (!file.IsOpen || !file.ForWriting || file.Pending.empty()) return;
    PcFileWrite(file.Handle, file.Pending.data(), file.Pending.size());
    file.Pending.clear();
}

void PcTextFlush(PcTextFile& file) {
    if (!file.IsOpen || !file.ForWriting || file.Pending.empty()) return;
    int err = PcFileWrite(file.Handle, file.Pending.data(), file.Pending.size());
    file.Pending.clear();
    if (err) PcRuntimeError(err);
}

void PcTextClose(PcTextFile& file) {
    if (!file.IsOpen) PcRuntimeError(DosFileNotOpen);
    PcTextFlush(file);
    int err = PcFileClose(file.Handle);
    ResetText(file);
    if (err) PcRuntimeError(err);
}
