#!/bin/sh
# Benchmark of the dBASE reader on a table of 1,000,000 records (about 70 MB) that GDAL's
# ogr2ogr writes into /tmp: the door's reader against python3-dbfread with raw values (a peer
# a sysop might use) and against a plain read() + memchr() pass (the limit), and the reader's
# peak memory on tables of two sizes. Needs gdal-bin and python3-dbfread (apt-get install).
#
#   sh bench/dbf/run_bench.sh [BUILD_DIR]      (default: build)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
BIN=$BUILD/bench/dbf/bench_dbf
PY=/usr/bin/python3
WORK=/tmp/vendrix-bench-dbf
RECORDS=${RECORDS:-1000000}

[ -x "$BIN" ] || { echo "build first: ninja -C $BUILD bench_dbf" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "needs gdal-bin" >&2; exit 1; }
$PY -c 'import dbfread' 2>/dev/null || { echo "needs python3-dbfread" >&2; exit 1; }
mkdir -p "$WORK"

. "$ROOT/bench/make_table.sh"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

# the best of five runs (the file is in the page cache after the first)
best() {
    b=""
    for _ in 1 2 3 4 5; do
        s=$("$@" | field seconds)
        b=$(awk -v a="$s" -v b="$b" 'BEGIN { print (b == "" || a < b) ? a : b }')
    done
    echo "$b"
}

# A product table CATAGORY C(12), SKU_NUMBER C(10), DESCRIPT C(30), PRICE N(8,2),
# SHIPPING N(6,2): 67 bytes a record.
CATEGORIES="Modems Software Cables Books Boards Monitors Printers Disks"
make_table "$WORK/bench_big.dbf" "$RECORDS" "$CATEGORIES" 30
make_table "$WORK/bench_small.dbf" $((RECORDS / 10)) "$CATEGORIES" 30
BIG=$WORK/bench_big

"$BIN" reader "$BIG" # warm the cache, and show what one pass reads
ours=$(best "$BIN" reader "$BIG")
plain=$(best "$BIN" plain "$BIG.dbf")
peer=$($PY - "$BIG.dbf" <<'PYEOF' | field seconds
import sys, time, dbfread
start = time.perf_counter()
records = size = 0
for record in dbfread.DBF(sys.argv[1], raw=True):
    for value in record.values():
        size += len(value)
    records += 1
print("seconds=%.4f records=%d bytes=%d" % (time.perf_counter() - start, records, size))
PYEOF
)
peak_big=$("$BIN" reader "$BIG" | field peak_kb)
peak_small=$("$BIN" reader "$WORK/bench_small" | field peak_kb)

echo "table: $RECORDS records, $(($(stat -c %s "$BIG.dbf") / 1000000)) MB"
echo "door reader:          ${ours} s"
echo "read()+memchr() pass: ${plain} s"
echo "python3-dbfread raw:  ${peer} s"
awk -v o="$ours" -v p="$plain" -v r="$peer" 'BEGIN {
    printf "dbfread / door reader = %.1fx faster (goal >= 20x)\n", r / o
    printf "door reader / plain   = %.2fx slower (goal <= 5x)\n", o / p
}'
echo "peak memory: ${peak_small} KB at $((RECORDS / 10)) records, ${peak_big} KB at $RECORDS records"
awk -v s="$peak_small" -v b="$peak_big" 'BEGIN {
    print (b - s < 1024) ? "peak memory does not grow with the table" : "PEAK MEMORY GROWS WITH THE TABLE"
}'
