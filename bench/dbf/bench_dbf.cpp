// Reads a whole table two ways and prints the time and the peak memory of this process:
//   bench_dbf reader BASE   every record and every field text through the door's reader
//   bench_dbf plain FILE    one read() + memchr() pass over the file, the limit of any reader
// run_bench.sh makes the table and compares both with python3-dbfread.
#include "dbf/dbf.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Usage() {
    std::fprintf(stderr, "usage: bench_dbf reader BASE | bench_dbf plain FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::string mode = argv[1];
    auto start = std::chrono::steady_clock::now();
    unsigned long long bytes = 0, check = 0;
    long records = 0;
    if (mode == "reader") {
        DbfInit();
        DbfTable.BaseName = argv[2];
        DbfOpen();
        if (!DbfTable.IsOpen) {
            std::fprintf(stderr, "cannot open %s.DBF\n", argv[2]);
            return 1;
        }
        for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
            DbfReadRecord(n);
            for (int i = 1; i <= DbfTable.FieldCount; ++i) {
                const std::string& text = DbfTable.FieldText[i];
                bytes += text.size();
                if (!text.empty()) check += static_cast<unsigned char>(text.back());
            }
            ++records;
        }
        DbfClose();
    } else if (mode == "plain") {
        int fd = open(argv[2], O_RDONLY);
        if (fd < 0) {
            std::perror(argv[2]);
            return 1;
        }
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got <= 0) break;
            bytes += static_cast<unsigned long long>(got);
            // the record flag bytes are the rarest byte a scan must find: '*' marks deletions
            const char* p = buffer.data();
            const char* end = p + got;
            while ((p = static_cast<const char*>(std::memchr(p, '*', end - p))) != nullptr) {
                ++check;
                ++p;
            }
        }
        close(fd);
    } else {
        return Usage();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.4f peak_kb=%ld records=%ld bytes=%llu check=%llu\n", seconds,
                PeakKilobytes(), records, bytes, check);
    return 0;
}
