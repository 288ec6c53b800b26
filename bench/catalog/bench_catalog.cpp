// Benchmark of the catalogue's scans, run by hand through run_bench.sh:
//
//   bench_catalog keyword DIR NAME TEXT   the door over a COM line: keyword search for TEXT in
//                                         table NAME of DIR, the caller's line and the local
//                                         console drained as fast as they can be read
//   bench_catalog keyword-null DIR NAME TEXT  the same, with the console's output on /dev/null
//                                         (its keyboard still the pty)
//   bench_catalog keyword-utf8 DIR NAME TEXT  the keyword search over a COM line with the utf8
//                                         terminal profile (VENDRIX_COM1=fd:3,utf8)
//   bench_catalog keyword-spy DIR NAME TEXT  the same as keyword, with a watcher attached to
//                                         the door's VENDRIX_SPY socket that never reads
//   bench_catalog sku DIR NAME TEXT       the SKU search for TEXT (a hit in the last record)
//   bench_catalog intro DIR [spy]         the door showing DIR/Intro.ANS non-stop, from the
//                                         answer to the first MORE prompt to the ENTER prompt
//                                         (with "spy", a never-reading watcher attached)
//   bench_catalog intro-utf8 DIR          the same on a line with the utf8 terminal profile
//   bench_catalog startup DIR ROUNDS      the door's start to its first byte on the line,
//                                         against fork and exec of /bin/true (medians)
//   bench_catalog category DIR NAME       the same session, building the category list
//   bench_catalog limit FILE BYTES        /bin/cat of BYTES bytes through the same kind of
//                                         line, plus one memmem() pass over FILE
//   bench_catalog distinct FILE           in C: the distinct categories of FILE, upper-cased,
//                                         hashed, each new one written to a file 4 KiB at a
//                                         time
//   bench_catalog skuscan FILE TEXT       in C: TEXT looked for in every SKU field of FILE
//   bench_catalog scan DIR NAME TEXT      in-process: the keyword search's own scan (records
//                                         read and every field matched), without output
//   bench_catalog reread DIR NAME         in-process: the category list built by reading the
//                                         list file through for every record, and in memory
//
// Each prints "seconds=S" and what it measured.
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "category_reference.h"
#include "dbf/dbf.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A door process with its console on a pty and COM1 on a socketpair; only the tail of each
// stream is kept.
struct Door {
    pid_t Pid = -1;
    int Console = -1;
    int Line = -1;
    std::string LineTail, ConsoleTail;
    std::size_t LineBytes = 0, ConsoleBytes = 0;
    bool ConsoleToNull = false;
    const char* LineSetting = "fd:3";
    std::string SpyPath; // VENDRIX_SPY, when not empty
    int Watcher = -1;    // a watcher's socket that is never read

    void Start(const std::string& dir) {
        int slave = -1;
        winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&Console, &slave, nullptr, nullptr, &ws) != 0) std::exit(2);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
        Pid = fork();
        if (Pid == 0) {
            close(Console);
            login_tty(slave);
            if (ConsoleToNull) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                close(null);
            }
            close(sv[0]);
            dup2(sv[1], 3);
            for (int fd = 4; fd < 256; ++fd)
                close(fd);
            if (chdir(dir.c_str()) != 0) _exit(126);
            clearenv();
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C", 1);
            setenv("VENDRIX_COM1", LineSetting, 1);
            if (!SpyPath.empty()) setenv("VENDRIX_SPY", SpyPath.c_str(), 1);
            execl(VENDRIX_BINARY_PATH, VENDRIX_BINARY_PATH, "/C:1", "/J:bench.cfg", nullptr);
            _exit(127);
        }
        close(slave);
        close(sv[1]);
        Line = sv[0];
        fcntl(Line, F_SETFL, O_NONBLOCK);
        fcntl(Console, F_SETFL, O_NONBLOCK);
    }
    static void Keep(std::string& tail, const char* data, std::size_t n) {
        tail.append(data, n);
        if (tail.size() > 8192) tail.erase(0, tail.size() - 4096);
    }
    void Drain(int timeoutMs) {
        pollfd fds[2] = {{Line, POLLIN, 0}, {Console, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) return;
        char buffer[65536];
        if (fds[0].revents) {
            ssize_t n = read(Line, buffer, sizeof buffer);
            if (n > 0) {
                LineBytes += static_cast<std::size_t>(n);
                Keep(LineTail, buffer, static_cast<std::size_t>(n));
            }
        }
        if (fds[1].revents) {
            ssize_t n = read(Console, buffer, sizeof buffer);
            if (n > 0) {
                ConsoleBytes += static_cast<std::size_t>(n);
                Keep(ConsoleTail, buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // Drains both streams until the caller's line shows text (seen since the last Send).
    void Await(const char* text) {
        double limit = Now() + 600;
        while (LineTail.find(text) == std::string::npos) {
            if (Now() > limit) {
                std::fprintf(stderr, "timed out waiting for %s\n", text);
                Stop();
                std::exit(3);
            }
            Drain(1000);
        }
    }
    // The same for either of two texts; true when the first one came.
    bool AwaitEither(const char* first, const char* second) {
        double limit = Now() + 600;
        for (;;) {
            std::size_t a = LineTail.find(first), b = LineTail.find(second);
            if (a != std::string::npos || b != std::string::npos) return a < b;
            if (Now() > limit) {
                std::fprintf(stderr, "timed out waiting for %s\n", second);
                Stop();
                std::exit(3);
            }
            Drain(1000);
        }
    }
    void Send(const std::string& keys) {
        LineTail.clear();
        if (write(Line, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            std::exit(2);
    }
    // Attaches a watcher that says hello and then never reads a byte.
    void AttachIdleWatcher() {
        Watcher = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SpyPath.c_str());
        if (connect(Watcher, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect to the door's spy socket");
            std::exit(2);
        }
        const char hello[] = "\x1b]vendrix-spy;utf8\a";
        if (write(Watcher, hello, sizeof hello - 1) != sizeof hello - 1) std::exit(2);
    }
    // The door's peak resident memory so far, in KB (VmHWM).
    long PeakKb() const {
        FILE* f = std::fopen(("/proc/" + std::to_string(Pid) + "/status").c_str(), "r");
        long kb = -1;
        char line[256];
        while (f && std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
        if (f) std::fclose(f);
        return kb;
    }
    void Stop() {
        if (Watcher >= 0) close(Watcher);
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
};

void WriteConfig(const std::string& dir, const std::string& name) {
    FILE* cfg = std::fopen((dir + "/bench.cfg").c_str(), "wb");
    if (!cfg) std::exit(2);
    std::fprintf(cfg, "Bench BBS\r\nBench\r\nThe table\r\n%s\r\n", name.c_str());
    std::fclose(cfg);
}

// Writes the configuration with the one table and goes to its database menu.
void ToDatabaseMenu(Door& door, const std::string& dir, const std::string& name) {
    WriteConfig(dir, name);
    door.Start(dir);
    door.Await("[Y/N] ");
    door.Send("n");
    door.Await(" SELECT: ");
    door.Send("a");
    door.Await("Enter Your Choice ");
    door.Drain(50);
}

int Keyword(const std::string& dir, const std::string& name, const std::string& text,
            bool consoleToNull, bool spy = false, const char* lineSetting = "fd:3") {
    Door door;
    door.ConsoleToNull = consoleToNull;
    door.LineSetting = lineSetting;
    if (spy) door.SpyPath = dir + "/spy.sock";
    ToDatabaseMenu(door, dir, name);
    if (spy) door.AttachIdleWatcher();
    door.Send("b");
    door.Await("(ENTER=Quit): ");
    door.Drain(50);
    std::size_t lineBefore = door.LineBytes, consoleBefore = door.ConsoleBytes;
    double start = Now();
    door.Send(text + "\r");
    door.Await("END Of Search!");
    double seconds = Now() - start;
    std::printf("seconds=%.4f line_bytes=%zu console_bytes=%zu peak_kb=%ld\n", seconds,
                door.LineBytes - lineBefore, door.ConsoleBytes - consoleBefore, door.PeakKb());
    door.Stop();
    return 0;
}

int Sku(const std::string& dir, const std::string& name, const std::string& text) {
    Door door;
    ToDatabaseMenu(door, dir, name);
    door.Send("d");
    door.Await("(ENTER=ABORT): ");
    door.Drain(50);
    double start = Now();
    std::size_t lineBefore = door.LineBytes;
    door.Send(text + "\r");
    door.Await("[ + = Next, Q = Quit ]: ");
    double seconds = Now() - start;
    std::printf("seconds=%.4f line_bytes=%zu\n", seconds, door.LineBytes - lineBefore);
    door.Stop();
    return 0;
}

int Intro(const std::string& dir, bool spy, const char* lineSetting = "fd:3") {
    WriteConfig(dir, "NONE");
    Door door;
    door.LineSetting = lineSetting;
    if (spy) door.SpyPath = dir + "/spy.sock";
    door.Start(dir);
    door.Await("[Y/N] ");
    if (spy) door.AttachIdleWatcher();
    door.Send("y");
    door.Await("onstop, ");
    door.Drain(50);
    std::size_t before = door.LineBytes;
    double start = Now();
    door.Send("n");
    door.Await("ENTER\x1b[00;01;33m > ");
    double seconds = Now() - start;
    std::printf("seconds=%.5f line_bytes=%zu\n", seconds, door.LineBytes - before);
    door.Stop();
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// /bin/cat of file into a socketpair, drained as fast as it can be read: the bytes read.
std::size_t CatThroughSocketpair(const std::string& file) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        dup2(sv[1], 1);
        execl("/bin/cat", "cat", file.c_str(), nullptr);
        _exit(127);
    }
    close(sv[1]);
    char buffer[65536];
    std::size_t got = 0;
    for (;;) {
        ssize_t n = read(sv[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    waitpid(pid, nullptr, 0);
    close(sv[0]);
    return got;
}

// cat of FILE into a socketpair; the median of five.
int Cat(const std::string& file) {
    std::vector<double> runs;
    std::size_t got = 0;
    for (int i = 0; i < 5; ++i) {
        double start = Now();
        got = CatThroughSocketpair(file);
        runs.push_back(Now() - start);
    }
    std::printf("seconds=%.5f line_bytes=%zu\n", Median(runs), got);
    return 0;
}

int Startup(const std::string& dir, int rounds) {
    WriteConfig(dir, "NONE");
    std::vector<double> door, plain;
    for (int i = 0; i < rounds; ++i) {
        Door d;
        double start = Now();
        d.Start(dir);
        while (d.LineBytes == 0)
            d.Drain(1000);
        door.push_back(Now() - start);
        d.Stop();
        start = Now();
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/true", "true", nullptr);
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
        plain.push_back(Now() - start);
    }
    std::printf("seconds=%.5f true_seconds=%.5f\n", Median(door), Median(plain));
    return 0;
}

int Category(const std::string& dir, const std::string& name) {
    Door door;
    ToDatabaseMenu(door, dir, name);
    double start = Now();
    door.Send("c");
    door.Await("Sorted!");
    double built = Now() - start;
    // A list of one screen has no MORE prompt.
    if (door.AwaitEither(" to continue?", "(ENTER=ABORT): ")) {
        door.Send("n");
        door.Await("(ENTER=ABORT): ");
    }
    double listed = Now() - start;
    std::printf("seconds=%.4f listed_seconds=%.4f\n", built, listed);
    door.Stop();
    return 0;
}

// The table's bytes, its header and record lengths, and the offset and length of a field.
// A table mapped whole (MAP_POPULATE: from the page cache, no copy), as a C program reads it.
struct RawTable {
    const char* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Header = 0, Record = 0;
    bool Field(const char* name, std::size_t& offset, std::size_t& length) const {
        std::size_t at = 1;
        for (std::size_t d = 32; d + 32 <= Header && Data[d] != '\r'; d += 32) {
            std::size_t width = static_cast<unsigned char>(Data[d + 16]);
            if (std::strncmp(Data + d, name, 11) == 0) {
                offset = at;
                length = width;
                return true;
            }
            at += width;
        }
        return false;
    }
};

bool ReadRaw(const std::string& file, RawTable& t) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 32) {
        close(fd);
        return false;
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                     MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    t.Data = static_cast<const char*>(map);
    t.Size = static_cast<std::size_t>(st.st_size);
    auto u = [&](std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(t.Data[i]));
    };
    t.Header = u(8) | u(9) << 8;
    t.Record = u(10) | u(11) << 8;
    return t.Record > 0;
}

// The category list's floor in C: read the table, keep each category the first time it comes
// (open addressing on its bytes, upper-cased), append it to a file 4 KiB at a time.
int Distinct(const std::string& file) {
    double start = Now();
    RawTable t;
    std::size_t offset = 0, length = 0;
    if (!ReadRaw(file, t) || !t.Field("CATAGORY", offset, length)) return 1;
    // Open addressing over flat slots: a hash and the key's bytes side by side.
    const std::size_t slotCount = 1 << 18;
    std::vector<std::uint64_t> hashes(slotCount, 0);
    std::vector<char> keys(slotCount * length);
    std::size_t count = 0;
    int out = open("/tmp/vendrix-bench-distinct.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string pending; // the new lines go out a few KiB at a time, as the door's do
    char key[256];
    for (std::size_t r = t.Header; r + t.Record <= t.Size; r += t.Record) {
        std::uint64_t hash = 1469598103934665603ull;
        for (std::size_t i = 0; i < length; ++i) {
            char c = t.Data[r + offset + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            key[i] = c;
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        hash |= 1;
        std::size_t h = hash & (slotCount - 1);
        while (hashes[h] != 0 &&
               (hashes[h] != hash || std::memcmp(&keys[h * length], key, length) != 0))
            h = (h + 1) & (slotCount - 1);
        if (hashes[h] == 0) {
            hashes[h] = hash;
            std::memcpy(&keys[h * length], key, length);
            ++count;
            pending.append(key, length);
            pending += "\r\n";
            if (pending.size() >= 4096) {
                if (write(out, pending.data(), pending.size()) < 0) return 1;
                pending.clear();
            }
        }
    }
    if (!pending.empty() && write(out, pending.data(), pending.size()) < 0) return 1;
    close(out);
    std::printf("seconds=%.4f categories=%zu\n", Now() - start, count);
    return 0;
}

// The SKU search's floor in C: read the table and look for the text in every SKU field.
int SkuScan(const std::string& file, const std::string& text) {
    double start = Now();
    RawTable t;
    std::size_t offset = 0, length = 0;
    if (!ReadRaw(file, t) || !t.Field("SKU_NUMBER", offset, length)) return 1;
    std::size_t hits = 0;
    for (std::size_t r = t.Header; r + t.Record <= t.Size; r += t.Record)
        if (memmem(t.Data + r + offset, length, text.data(), text.size())) ++hits;
    std::printf("seconds=%.4f hits=%zu\n", Now() - start, hits);
    return 0;
}

int Limit(const std::string& file, std::size_t bytes) {
    // The bytes that cat sends: a file of the given size.
    std::string data = "/tmp/vendrix-bench-catalog-limit.bin";
    {
        FILE* f = std::fopen(data.c_str(), "wb");
        std::string block(1 << 20, 'x');
        for (std::size_t left = bytes; left > 0;) {
            std::size_t n = std::min(left, block.size());
            std::fwrite(block.data(), 1, n, f);
            left -= n;
        }
        std::fclose(f);
    }
    double start = Now();
    std::size_t got = CatThroughSocketpair(data);
    // One memmem() pass over the table.
    FILE* f = std::fopen(file.c_str(), "rb");
    std::string table;
    if (f) {
        char chunk[1 << 16];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            table.append(chunk, n);
        std::fclose(f);
    }
    volatile bool found = memmem(table.data(), table.size(), "NOWHERE", 7) != nullptr;
    (void)found;
    double seconds = Now() - start;
    std::remove(data.c_str());
    std::printf("seconds=%.4f line_bytes=%zu\n", seconds, got);
    return 0;
}

int Scan(const std::string& dir, const std::string& name, const std::string& text) {
    std::filesystem::current_path(dir);
    DbfInit();
    DbfTable.BaseName = name;
    DbfOpen();
    if (!DbfTable.IsOpen) return 2;
    const std::string needle = UpperText(text);
    double start = Now();
    long hits = 0;
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        for (int j = 1; j <= DbfTable.FieldCount; ++j)
            if (HoldsUpperText(DbfTable.FieldText[j], needle)) ++hits;
    }
    double seconds = Now() - start;
    DbfClose();
    std::printf("seconds=%.4f hits=%ld\n", seconds, hits);
    return 0;
}

int Reread(const std::string& dir, const std::string& name) {
    std::filesystem::current_path(dir);
    DbfInit();
    CatalogInit();
    DbfTable.BaseName = name;
    DbfOpen();
    if (!DbfTable.IsOpen) return 2;
    double start = Now();
    RereadStart();
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        RereadStep(UpperText(DbfTable.FieldText[1]));
    }
    double reread = Now() - start;
    std::string slow;
    {
        FILE* f = std::fopen(CategoryFileName, "rb");
        char chunk[4096];
        std::size_t n;
        while (f && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            slow.append(chunk, n);
        if (f) std::fclose(f);
    }
    start = Now();
    CategoryListStart();
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        std::string category = UpperText(DbfTable.FieldText[1]);
        if (!CategoryListed(category)) CategoryListAdd(category);
    }
    double memory = Now() - start;
    std::string fast;
    {
        FILE* f = std::fopen(CategoryFileName, "rb");
        char chunk[4096];
        std::size_t n;
        while (f && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            fast.append(chunk, n);
        if (f) std::fclose(f);
    }
    DbfClose();
    std::printf("seconds=%.4f memory_seconds=%.4f records=%d lines=%zu same_file=%s\n", reread,
                memory, DbfTable.RecordCount, CategoryList.Lines.size(),
                slow == fast ? "yes" : "NO");
    return slow == fast ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "keyword" && argc == 5) return Keyword(argv[2], argv[3], argv[4], false);
    if (mode == "keyword-null" && argc == 5) return Keyword(argv[2], argv[3], argv[4], true);
    if (mode == "keyword-utf8" && argc == 5)
        return Keyword(argv[2], argv[3], argv[4], false, false, "fd:3,utf8");
    if (mode == "keyword-spy" && argc == 5) return Keyword(argv[2], argv[3], argv[4], false, true);
    if (mode == "sku" && argc == 5) return Sku(argv[2], argv[3], argv[4]);
    if (mode == "intro" && (argc == 3 || argc == 4))
        return Intro(argv[2], argc == 4 && std::string(argv[3]) == "spy");
    if (mode == "intro-utf8" && argc == 3) return Intro(argv[2], false, "fd:3,utf8");
    if (mode == "cat" && argc == 3) return Cat(argv[2]);
    if (mode == "startup" && argc == 4) return Startup(argv[2], std::atoi(argv[3]));
    if (mode == "category" && argc == 4) return Category(argv[2], argv[3]);
    if (mode == "distinct" && argc == 3) return Distinct(argv[2]);
    if (mode == "skuscan" && argc == 4) return SkuScan(argv[2], argv[3]);
    if (mode == "limit" && argc == 4) return Limit(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "scan" && argc == 5) return Scan(argv[2], argv[3], argv[4]);
    if (mode == "reread" && argc == 4) return Reread(argv[2], argv[3]);
    std::fprintf(stderr, "usage: see the comment at the top of bench_catalog.cpp\n");
    return 2;
}
