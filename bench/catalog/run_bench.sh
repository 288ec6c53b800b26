#!/bin/sh
# Benchmark of the catalogue's scans on a table of 1,000,000 records (about 70 MB) that GDAL's
# ogr2ogr writes into /tmp, with 1,000 categories in its first field:
#   - the keyword search with no hit, progress display included, run by the door over a COM
#     line (a socket) with its local console on a pty, both drained as fast as they can be
#     read; against the same search with the console's output on /dev/null (the console
#     drawn from the screen model, goal within 1.2x); against the same search on a line with
#     the utf8 terminal profile (goal within 1.3x); against python3-dbfread with raw values scanning the same fields for the same
#     text without output (a peer), and against /bin/cat of the same number of bytes through
#     the same kind of line plus one memmem() pass over the table (the limit);
#   - the category list built over the same table, and beside it the list built by reading
#     the list file through for every record, on a 10,000-record table.
# Needs gdal-bin and python3-dbfread (apt-get install).
#
#   sh bench/catalog/run_bench.sh [BUILD_DIR]      (default: build)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
BIN=$BUILD/bench/catalog/bench_catalog
PY=/usr/bin/python3
WORK=/tmp/vendrix-bench-catalog
RECORDS=${RECORDS:-1000000}
TEXT=NOWHERE

[ -x "$BIN" ] || { echo "build first: ninja -C $BUILD bench_catalog" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "needs gdal-bin" >&2; exit 1; }
$PY -c 'import dbfread' 2>/dev/null || { echo "needs python3-dbfread" >&2; exit 1; }
mkdir -p "$WORK"

. "$ROOT/bench/make_table.sh"

# the value of NAME=VALUE among the words of a line
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }

# CATAGORY C(12) with 1,000 categories, SKU_NUMBER C(10), DESCRIPT C(30), PRICE N(8,2),
# SHIPPING N(6,2): 67 bytes a record.
make_table "$WORK/BIG.DBF" "$RECORDS" 1000 30
make_table "$WORK/SMALL.DBF" 10000 1000 30

cat "$WORK/BIG.DBF" > /dev/null # into the page cache
run=$("$BIN" keyword "$WORK" BIG "$TEXT")
door=$(echo "$run" | field seconds)
bytes=$(echo "$run" | field line_bytes)
null=$("$BIN" keyword-null "$WORK" BIG "$TEXT" | field seconds)
utf8=$("$BIN" keyword-utf8 "$WORK" BIG "$TEXT" | field seconds)
scan=$("$BIN" scan "$WORK" BIG "$TEXT" | field seconds)
limit=$("$BIN" limit "$WORK/BIG.DBF" "$bytes" | field seconds)
peer=$($PY - "$WORK/BIG.DBF" "$TEXT" <<'PYEOF' | field seconds
import sys, time, dbfread
needle = sys.argv[2].encode()
start = time.perf_counter()
hits = 0
for record in dbfread.DBF(sys.argv[1], raw=True):
    for value in record.values():
        if needle in value.upper():
            hits += 1
print("seconds=%.4f hits=%d" % (time.perf_counter() - start, hits))
PYEOF
)
category=$("$BIN" category "$WORK" BIG | field seconds)
reread=$("$BIN" reread "$WORK" SMALL)

echo "table: $RECORDS records, $(($(stat -c %s "$WORK/BIG.DBF") / 1000000)) MB, 1000 categories"
echo "keyword search, door over the line: ${door} s, $bytes bytes to the caller"
echo "  console bytes on the pty: $(echo "$run" | field console_bytes)"
echo "  with the console on /dev/null:     ${null} s"
echo "  on a utf8 line (VENDRIX_COM1=fd:3,utf8): ${utf8} s"
echo "  of which the scan alone (no output): ${scan} s"
echo "python3-dbfread raw scan:           ${peer} s"
echo "cat through the line + memmem:      ${limit} s"
awk -v d="$door" -v p="$peer" -v l="$limit" 'BEGIN {
    printf "dbfread / door = %.2fx faster (goal >= 3x)\n", p / d
    printf "door / limit   = %.2fx slower (goal <= 3x)\n", d / l
}'
awk -v d="$door" -v n="$null" 'BEGIN {
    printf "console on a pty / on /dev/null = %.2fx (goal <= 1.2x)\n", d / n
}'
awk -v d="$door" -v u="$utf8" 'BEGIN {
    printf "utf8 line / cp437 line = %.2fx (goal <= 1.3x)\n", u / d
}'
echo "category list over $RECORDS records: ${category} s (goal < 2 s)"
echo "category list on 10,000 records, reading the file through for every record: $(echo "$reread" | field seconds) s; in memory: $(echo "$reread" | field memory_seconds) s (same file: $(echo "$reread" | field same_file))"
