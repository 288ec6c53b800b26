#!/bin/sh
# Every benchmark in one run, each beside its peer or limit, with the ratio and its goal.
# `make bench` builds the release tree and runs this; by hand:
#
#   sh bench/run-bench.sh [BUILD_DIR]      (default: build-release)
#
# The 1,000,000-record table (99-byte records, 1,000 categories) is written by GDAL's ogr2ogr,
# an independent writer, into a scratch directory ($VENDRIX_BENCH_DIR, default
# /tmp/vendrix-bench) and kept there for the next run. The door runs as a caller meets it: COM1
# on a socketpair drained by a fast reader, its console on a pty. Peers: python3-dbfread
# (/usr/bin/python3) and /bin/cat into a socketpair.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
BIN=$BUILD/bench/catalog/bench_catalog
IDLE=$BUILD/bench/serial/bench_serial_idle
PY=/usr/bin/python3
WORK=${VENDRIX_BENCH_DIR:-/tmp/vendrix-bench}
RECORDS=${RECORDS:-1000000}
ROUNDS=${ROUNDS:-3}
TEXT=NOWHERE
LAST_SKU=$(printf 'SKU%07d' "$RECORDS")

[ -x "$BIN" ] || { echo "build first: ninja -C $BUILD" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "needs gdal-bin (ogr2ogr)" >&2; exit 1; }
$PY -c 'import dbfread' 2>/dev/null || { echo "needs python3-dbfread" >&2; exit 1; }
mkdir -p "$WORK"

. "$ROOT/bench/make_table.sh"

# An ANSI screen of SIZE bytes in DIR/Intro.ANS: coloured 80-column lines with box
# characters, CR LF ended.
make_intro() {
    [ -f "$1/Intro.ANS" ] && return
    mkdir -p "$1"
    LC_ALL=C awk -v size="$2" 'BEGIN {
        for (line = 0; total < size; line++) {
            text = sprintf("\033[00;01;3%dm\272 ", 1 + line % 7)
            for (i = 0; i < 74; i++)
                text = text sprintf("%c", i % 9 == 0 ? 205 : 65 + (line + i) % 26)
            text = text " \272\r\n"
            total += length(text)
            printf "%s", text
        }
    }' > "$1/Intro.ANS"
}

# the value of NAME=VALUE among the words of a line
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }
# Measures run interleaved, as a shared machine is noisy: `measure NAME COMMAND...` puts a
# command that prints seconds=S in the round; `run_rounds N` runs every command of the round
# once in turn, N times over, and sets each NAME to the fastest of its runs.
MEASURES=""
quote() { for a in "$@"; do printf "'%s' " "$(printf '%s' "$a" | sed "s/'/'\\\\''/g")"; done; }
measure() {
    m=$1
    shift
    MEASURES="$MEASURES $m"
    eval "cmd_$m=\$(quote \"\$@\")"
    eval "best_$m="
}
run_rounds() {
    for _ in $(seq "$1"); do
        for m in $MEASURES; do
            eval "s=\$(eval \"\$cmd_$m\" | field seconds)"
            eval "b=\$best_$m"
            eval "best_$m=\$(awk -v a=\"\$s\" -v b=\"\$b\" 'BEGIN { print (b == \"\" || a < b) ? a : b }')"
        done
    done
    for m in $MEASURES; do eval "$m=\$best_$m"; done
    MEASURES=""
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$5"; }

# CATAGORY C(12) with 1,000 categories, SKU_NUMBER C(10), DESCRIPT C(62), PRICE N(8,2),
# SHIPPING N(6,2): 99 bytes a record.
make_table "$WORK/BIG.DBF" "$RECORDS" 1000 62 " of the bench catalogue"
make_table "$WORK/SMALL.DBF" 10000 1000 62 " of the bench catalogue"
make_table "$WORK/BIG10.DBF" "$RECORDS" 10 62 " of the bench catalogue"
make_table "$WORK/BIG50000.DBF" "$RECORDS" 50000 62 " of the bench catalogue"
make_intro "$WORK/intro" 1048576
make_intro "$WORK/intro16" 16777216
: > "$WORK/empty.ANS"
cat "$WORK/BIG.DBF" "$WORK/BIG10.DBF" "$WORK/BIG50000.DBF" > /dev/null # into the page cache

run=$("$BIN" keyword "$WORK" BIG "$TEXT")
bytes=$(echo "$run" | field line_bytes)
peak_big=$(echo "$run" | field peak_kb)
peak_small=$("$BIN" keyword "$WORK" SMALL "$TEXT" | field peak_kb)
measure door "$BIN" keyword "$WORK" BIG "$TEXT"
measure null "$BIN" keyword-null "$WORK" BIG "$TEXT"
measure spy "$BIN" keyword-spy "$WORK" BIG "$TEXT"
measure utf8 "$BIN" keyword-utf8 "$WORK" BIG "$TEXT"
measure limit "$BIN" limit "$WORK/BIG.DBF" "$bytes"
cat > "$WORK/scan.py" <<'PYEOF'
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
measure peer_scan $PY "$WORK/scan.py" "$WORK/BIG.DBF" "$TEXT"
sku_bytes=$("$BIN" sku "$WORK" BIG "$LAST_SKU" | field line_bytes)
measure sku "$BIN" sku "$WORK" BIG "$LAST_SKU"
measure sku_limit "$BIN" limit "$WORK/BIG.DBF" "$sku_bytes"
cat > "$WORK/sku.py" <<'PYEOF'
import sys, time, dbfread
needle = sys.argv[2].encode()
start = time.perf_counter()
hits = 0
for record in dbfread.DBF(sys.argv[1], raw=True):
    if needle in record["SKU_NUMBER"].upper():
        hits += 1
print("seconds=%.4f hits=%d" % (time.perf_counter() - start, hits))
PYEOF
measure peer_sku $PY "$WORK/sku.py" "$WORK/BIG.DBF" "$LAST_SKU"
measure c_sku "$BIN" skuscan "$WORK/BIG.DBF" "$LAST_SKU"
measure category "$BIN" category "$WORK" BIG
measure category10 "$BIN" category "$WORK" BIG10
measure category50000 "$BIN" category "$WORK" BIG50000
measure c_category "$BIN" distinct "$WORK/BIG.DBF"
measure c_category10 "$BIN" distinct "$WORK/BIG10.DBF"
measure c_category50000 "$BIN" distinct "$WORK/BIG50000.DBF"
cat > "$WORK/distinct.py" <<'PYEOF'
import sys, time, dbfread
start = time.perf_counter()
seen, order = set(), []
for record in dbfread.DBF(sys.argv[1], raw=True):
    category = record["CATAGORY"].upper()
    if category not in seen:
        seen.add(category)
        order.append(category)
print("seconds=%.4f categories=%d" % (time.perf_counter() - start, len(order)))
PYEOF
measure peer_category $PY "$WORK/distinct.py" "$WORK/BIG.DBF"
measure peer_category10 $PY "$WORK/distinct.py" "$WORK/BIG10.DBF"
measure peer_category50000 $PY "$WORK/distinct.py" "$WORK/BIG50000.DBF"
run_rounds "$ROUNDS"
ROUNDS=$((ROUNDS * 3)) # the short ones
measure intro "$BIN" intro "$WORK/intro"
measure intro_spy "$BIN" intro "$WORK/intro" spy
measure intro_utf8 "$BIN" intro-utf8 "$WORK/intro"
measure intro16 "$BIN" intro "$WORK/intro16"
measure intro16_utf8 "$BIN" intro-utf8 "$WORK/intro16"
measure cat_intro "$BIN" cat "$WORK/intro/Intro.ANS"
measure cat_intro16 "$BIN" cat "$WORK/intro16/Intro.ANS"
# cat's own start (fork, exec, an empty file), taken out of its transfers
measure cat_start "$BIN" cat "$WORK/empty.ANS"
run_rounds "$ROUNDS"
transfer() { awk -v a="$1" -v b="$cat_start" 'BEGIN { d = a - b; printf "%.5f", (d > 0 ? d : a) }'; }
cat_transfer=$(transfer "$cat_intro")
cat_transfer16=$(transfer "$cat_intro16")
startup_run=$("$BIN" startup "$WORK/intro" 21)
startup=$(echo "$startup_run" | field seconds)
startup_true=$(echo "$startup_run" | field true_seconds)
idle=""
[ -x "$IDLE" ] && idle=$("$IDLE" 10 | grep '^idle_remote')
idle_share=$(echo "$idle" | field share)
idle_wakeups=$(echo "$idle" | field wakeups)

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "table: $RECORDS records of $(( ($(stat -c %s "$WORK/BIG.DBF") - 194) / RECORDS )) bytes (ogr2ogr), 1000 categories; $bytes bytes to the caller in the keyword search"
echo
row "Measure" "VENDRIX" "Peer / limit" "Ratio" "Goal"
row "---" "---" "---" "---" "---"
row "keyword search, no hit" "$door s" "dbfread raw scan $peer_scan s" "$(ratio "$peer_scan" "$door")x faster" ">= 4x faster"
row "keyword search, no hit" "$door s" "limit: cat of the caller's bytes + memmem $limit s" "$(ratio "$door" "$limit")x" "<= 3x"
row "keyword search, console on a pty" "$door s" "console on /dev/null $null s" "$(ratio "$door" "$null")x" "<= 1.2x"
row "keyword search, a watcher that never reads" "$spy s" "no watcher $door s" "$(ratio "$spy" "$door")x" "not slowed"
row "keyword search on a utf8 line" "$utf8 s" "cp437 line $door s" "$(ratio "$utf8" "$door")x" "<= 1.1x"
row "SKU search, hit in the last record" "$sku s" "dbfread SKU-field scan $peer_sku s" "$(ratio "$peer_sku" "$sku")x faster" ">= 3x faster"
row "SKU search, hit in the last record" "$sku s" "C scan of the SKU field $c_sku s" "$(ratio "$sku" "$c_sku")x" "<= 3x"
row "SKU search, hit in the last record" "$sku s" "limit: cat of the caller's bytes + memmem $sku_limit s" "$(ratio "$sku" "$sku_limit")x" "<= 3x"
row "category list, 10 categories" "$category10 s" "dbfread $peer_category10 s; C hash $c_category10 s" "$(ratio "$peer_category10" "$category10")x faster; $(ratio "$category10" "$c_category10")x C" ">= 10x faster; <= 5x C"
row "category list, 1,000 categories" "$category s" "dbfread $peer_category s; C hash $c_category s" "$(ratio "$peer_category" "$category")x faster; $(ratio "$category" "$c_category")x C" ">= 10x faster; <= 5x C"
row "category list, 50,000 categories" "$category50000 s" "dbfread $peer_category50000 s; C hash $c_category50000 s" "$(ratio "$peer_category50000" "$category50000")x faster; $(ratio "$category50000" "$c_category50000")x C" ">= 10x faster; <= 5x C"
row "1 MiB ANSI intro to the caller" "$intro s" "cat's transfer into a socketpair $cat_transfer s (start $cat_start s out)" "$(ratio "$intro" "$cat_transfer")x" "<= 2x"
row "16 MiB ANSI intro to the caller" "$intro16 s" "cat's transfer $cat_transfer16 s" "$(ratio "$intro16" "$cat_transfer16")x" "<= 2x"
row "1 MiB ANSI intro on a utf8 line" "$intro_utf8 s" "cp437 line $intro s" "$(ratio "$intro_utf8" "$intro")x" "<= 1.2x"
row "16 MiB ANSI intro on a utf8 line" "$intro16_utf8 s" "cp437 line $intro16 s" "$(ratio "$intro16_utf8" "$intro16")x" "<= 1.2x"
row "1 MiB ANSI intro, a watcher that never reads" "$intro_spy s" "no watcher $intro s" "$(ratio "$intro_spy" "$intro")x" "not slowed"
row "idle at a prompt (10 s)" "$idle_share % of a core, $idle_wakeups wake-ups/s" "cat blocked: 0" "" "< 0.01 %, < 1/s"
row "start-up to the first byte (median of 21)" "$startup s" "fork+exec of true $startup_true s" "$(ratio "$startup" "$startup_true")x" "<= 2x"
row "peak memory, keyword search" "$peak_big KB at $RECORDS records" "$peak_small KB at 10000 records" "$(ratio "$peak_big" "$peak_small")x" "flat, < 4096 KB"

# The import of a CSV beside ogr2ogr and a plain read (bench/import).
sh "$ROOT/bench/import/run_bench.sh" "$BUILD"
# vendrix-admin orders on 100,000 entries, beside a plain reader and ogr2ogr.
sh "$ROOT/bench/orders/run_bench.sh" "$BUILD"
# 100 telnet callers at once through vendrix-admin node, each a search and an order.
sh "$ROOT/bench/node/run_bench.sh" "$BUILD"
