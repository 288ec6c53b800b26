// orders --take and orders --follow: an order file taken out into an archive, or watched for
// new entries, while doors append to it. Both keep to the doors' lock: each door appends an
// entry whole under a write lock of the whole order file (fcntl, from byte 0 to the end),
// so that an entry is either in the file whole or not yet there.
#include "pc/pc.h"
#include "screen/screen.h"
#include "shopfiles/shopfiles.h"
#include "shopfiles/shopfiles_internal.h"

#include <cstdint>

namespace {
constexpr std::size_t PieceSize = 1 << 16;
constexpr int FollowPollMs = 100;
// --take leaves what landed in the last moment for a follower to see first (it looks every
// FollowPollMs); under a steady stream of orders it waits no longer than TakeWaitLimitMs.
constexpr std::int64_t TakeFreshMs = 3 * FollowPollMs;
constexpr std::int64_t TakeWaitLimitMs = 5000;
constexpr std::size_t TailSize = 256; // bytes compared to see that the file was not emptied

// The bytes from..to of an open file, piece by piece; false on a read error.
template <typename Use> bool ReadRange(int handle, std::int64_t from, std::int64_t to, Use use) {
    static char piece[PieceSize];
    while (from < to) {
        std::size_t want = static_cast<std::size_t>(
            to - from < static_cast<std::int64_t>(PieceSize) ? to - from : PieceSize);
        std::size_t got = 0;
        if (PcFileReadAt(handle, from, piece, want, got) != DosOk) return false;
        if (got == 0) break;
        use(piece, got);
        from += static_cast<std::int64_t>(got);
    }
    return true;
}

int Problem(const std::string& text) {
    AdminError("vendrix-admin: " + text + "\n");
    return AdminProblem;
}

// Appends the order file's bytes up to end to the archive under the archive's own lock, with
// a line end after them when the file ended without one; on any failure the archive is cut
// back to what it held.
int CopyToArchive(int order, std::int64_t end, bool addLineEnd, int archive) {
    int err = PcFileLockWhole(archive, false);
    if (err != DosOk) return err;
    std::int64_t start = 0;
    err = PcFileSize(archive, start);
    if (err == DosOk) err = PcFileSeek(archive, start);
    if (err == DosOk && !ReadRange(order, 0, end, [&](const char* bytes, std::size_t size) {
            if (err == DosOk) err = PcFileWrite(archive, bytes, size);
        }))
        err = DosDiskWriteError;
    if (err == DosOk && addLineEnd) err = PcFileWrite(archive, "\r\n", 2);
    if (err == DosOk) err = PcFileSync(archive);
    if (err != DosOk) PcFileTruncate(archive, start);
    PcFileUnlockWhole(archive);
    return err;
}
} // namespace

int AdminOrdersTake(const std::string& file, const std::string& archiveName) {
    PcCatchStopSignals();
    int order = -1;
    if (PcFileOpen(file, PcReadWrite, order) != DosOk) return Problem("cannot open " + file);
    // Held from the first byte read to the emptying, so that no door appends in between.
    int err = DosOk;
    for (std::int64_t waited = 0;;) {
        err = PcFileLockWhole(order, false);
        std::int64_t age = 0;
        if (err != DosOk || PcFileChangedMsAgo(order, age) != DosOk || age >= TakeFreshMs ||
            age < 0 || waited >= TakeWaitLimitMs || PcSignalReceived())
            break;
        PcFileUnlockWhole(order);
        PcSleepMs(static_cast<int>(TakeFreshMs - age));
        waited += TakeFreshMs - age;
    }
    if (err == DosOk && PcSignalReceived()) {
        PcFileClose(order);
        return Problem("stopped; nothing was taken");
    }
    if (err != DosOk) {
        PcFileClose(order);
        if (PcSignalReceived()) return Problem("stopped; nothing was taken");
        return Problem(err == DosLockViolation
                           ? file + " stayed locked by another program; nothing was taken"
                           : "cannot lock " + file + "; nothing was taken");
    }
    // First the whole file read as an order file: one that is not is left alone.
    std::int64_t size = 0;
    OrderReader reader;
    std::vector<OrderEntryRead> done;
    long long entries = 0;
    std::int64_t end = 0; // after the last byte that is not an editor's Ctrl-Z
    char last = '\n';
    std::int64_t at = 0;
    bool read = PcFileSize(order, size) == DosOk &&
                ReadRange(order, 0, size, [&](const char* bytes, std::size_t n) {
                    OrderReaderFeed(reader, bytes, n, done);
                    entries += static_cast<long long>(done.size());
                    done.clear();
                    for (std::size_t i = 0; i < n; ++i)
                        if (bytes[i] != '\x1A') {
                            end = at + static_cast<std::int64_t>(i) + 1;
                            last = bytes[i];
                        }
                    at += static_cast<std::int64_t>(n);
                });
    OrderReaderFinish(reader, done);
    entries += static_cast<long long>(done.size());
    if (!read || reader.NotOrderFile) {
        PcFileClose(order);
        return Problem(read ? file + " is not an order file; nothing was taken"
                            : "cannot read " + file + "; nothing was taken");
    }
    if (end > 0) {
        int archive = -1;
        if (PcFileOpenOrCreate(archiveName, archive) != DosOk) {
            PcFileClose(order);
            return Problem("cannot open " + archiveName + "; nothing was taken");
        }
        if (PcSameFile(order, archive)) {
            PcFileClose(archive);
            PcFileClose(order);
            return Problem(archiveName + " is the order file itself; nothing was taken");
        }
        err = CopyToArchive(order, end, last != '\n' && last != '\r', archive);
        PcFileClose(archive);
        if (err != DosOk) {
            PcFileClose(order);
            return Problem("cannot write " + archiveName + " (DOS error " + std::to_string(err) +
                           "); nothing was taken");
        }
    }
    if (size > 0 && PcFileTruncate(order, 0) != DosOk) {
        PcFileClose(order);
        return Problem("cannot empty " + file + "; its entries are in " + archiveName +
                       " and still in " + file);
    }
    PcFileUnlockWhole(order);
    PcFileClose(order);
    AdminOut(OrderEntryCountText(entries) + " taken from " + file + " to " + archiveName + "\n");
    return AdminOk;
}

namespace {
struct Follower {
    int Handle = -1;
    std::int64_t Read = 0; // bytes of the file read so far
    std::string Tail;      // the last of them
    OrderReader Reader;
    bool Json = false;
};

// The bytes that end what was read are still there: the file was not emptied (and filled
// again) since.
bool TailStillThere(Follower& f) {
    if (f.Tail.empty()) return true;
    std::string now(f.Tail.size(), '\0');
    std::size_t got = 0;
    return PcFileReadAt(f.Handle, f.Read - static_cast<std::int64_t>(f.Tail.size()), now.data(),
                        now.size(), got) == DosOk &&
           got == now.size() && now == f.Tail;
}

// Reads what the file holds beyond what was read; with show, writes each entry out. False
// when the output's reader has gone; sets notOrderFile when the file is no order file.
bool ReadNew(Follower& f, bool show, bool& notOrderFile) {
    // Only between two appends: a door that is appending holds its write lock.
    if (PcFileLockWhole(f.Handle, true, 0) != DosOk) return true;
    std::int64_t size = 0;
    bool ok = true;
    if (PcFileSize(f.Handle, size) == DosOk) {
        if (size < f.Read || !TailStillThere(f)) {
            // Taken out (emptied) since: the file begins anew.
            f.Read = 0;
            f.Tail.clear();
            f.Reader = OrderReader();
        }
        std::vector<OrderEntryRead> done;
        std::string out;
        ReadRange(f.Handle, f.Read, size, [&](const char* bytes, std::size_t n) {
            OrderReaderFeed(f.Reader, bytes, n, done);
            f.Read += static_cast<std::int64_t>(n);
            f.Tail.append(bytes, n);
            if (f.Tail.size() > TailSize) f.Tail.erase(0, f.Tail.size() - TailSize);
        });
        // Each append is whole entries: what was read ends with one.
        OrderReaderFinish(f.Reader, done);
        notOrderFile = f.Reader.NotOrderFile;
        if (show)
            for (const OrderEntryRead& entry : done)
                out += f.Json ? OrderEntryJson(entry) + "\n" : OrderEntryText(entry);
        if (!out.empty()) ok = PcStandardOutputWrite(out);
    }
    PcFileUnlockWhole(f.Handle);
    return ok;
}
} // namespace

int AdminOrdersFollow(const std::string& file, bool json) {
    PcCatchStopSignals();
    Follower f;
    f.Json = json;
    if (PcFileOpen(file, PcReadOnlyShared, f.Handle) != DosOk)
        return Problem("cannot read " + file);
    // What the file holds now was there before: only entries that land from now on are shown.
    bool notOrderFile = false;
    while (f.Read == 0 && !PcSignalReceived()) {
        std::int64_t size = 0;
        if (PcFileSize(f.Handle, size) != DosOk || size == 0) break;
        ReadNew(f, false, notOrderFile);
        if (f.Read == 0 && !PcStandardOutputWait(FollowPollMs)) break;
    }
    while (!notOrderFile && !PcSignalReceived()) {
        if (!PcStandardOutputWait(FollowPollMs)) break;
        if (!ReadNew(f, true, notOrderFile)) break;
    }
    PcFileClose(f.Handle);
    if (notOrderFile) return Problem(file + " is not an order file");
    return AdminOk;
}
