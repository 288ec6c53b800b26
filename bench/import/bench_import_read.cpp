// The plain reader of the import benchmark: the CSV read once with read(2) in 64 KiB pieces,
// its line breaks and commas counted, nothing converted or written. No import is faster.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_import_read FILE.csv\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    static char piece[65536];
    long lines = 0, commas = 0;
    for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;)
        for (ssize_t i = 0; i < got; ++i) {
            lines += piece[i] == '\n';
            commas += piece[i] == ',';
        }
    close(fd);
    std::printf("lines=%ld commas=%ld\n", lines, commas);
    return 0;
}
