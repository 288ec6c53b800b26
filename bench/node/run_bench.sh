#!/bin/sh
# Benchmark of vendrix-admin node with 100 telnet callers at once (see README): a scratch shop
# of a 100,000-record table written by ogr2ogr and the demo's order form, served by socat on a
# free loopback port, one node per connection. One caller alone (the fastest of ROUNDS), then
# CALLERS at once, each a keyword search with no hit and an order of one SKU into the one
# order file.
#
#   sh bench/node/run_bench.sh [BUILD_DIR]      (default: build)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
ninja -C "$BUILD" vendrix vendrix-admin bench_node >/dev/null
RUN=$BUILD/bench/node/bench_node
WORK=${VENDRIX_BENCH_DIR:-/tmp/vendrix-bench}/node
CALLERS=${CALLERS:-100}
ROUNDS=${ROUNDS:-3}
RECORDS=${NODE_RECORDS:-100000}
SKU=SKU0000042
TEXT=NOWHERE

[ -x "$RUN" ] || { echo "bench_node is not built in $BUILD (it needs the tests' harness)" >&2; exit 1; }
command -v socat >/dev/null || { echo "needs socat (make setup)" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "needs gdal-bin (ogr2ogr)" >&2; exit 1; }
mkdir -p "$WORK"
. "$ROOT/bench/make_table.sh"
# The table is kept for the next run; the shop around it is made afresh each time.
make_table "$WORK/PARTS$RECORDS.DBF" "$RECORDS" 1000 62 " of the bench catalogue"
SHOP=$WORK/shop
rm -rf "$SHOP"
mkdir -p "$SHOP"
cp "$WORK/PARTS$RECORDS.DBF" "$SHOP/PARTS.DBF"
cp "$ROOT/demo/PARTS.CTL" "$SHOP/PARTS.CTL"
printf 'Bench BBS\r\nBench Shop\r\nThe bench table\r\nPARTS\r\n' > "$SHOP/VENDRIX.CFG"
cat "$SHOP/PARTS.DBF" > /dev/null # into the page cache

status=0
out=$("$RUN" "$BUILD/vendrix-admin" "$SHOP/VENDRIX.CFG" "$SHOP/PARTS.ord" "$CALLERS" "$ROUNDS" \
    "$SKU" "$TEXT") || status=$?
[ -n "$out" ] || { echo "bench_node did not finish (status $status)" >&2; exit 1; }
load=$(cut -d' ' -f1-3 /proc/loadavg)

field() { echo "$out" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
one=$(field one_seconds)
wall=$(field wall_seconds)
cores=$(field cores)
limit=$(field limit_seconds)
failed=$(field failed)
entries=$(field entries)
expected=$(field expected_entries)
whole=$(field whole)
echo_worst=$(field echo_worst)
echo_median=$(field echo_median)
echo_callers=$(field echo_callers)
phase=$(field search_phase_seconds)
one_cpu=$(field one_cpu_seconds)
one_search=$(field one_search_seconds)
serve_cpu=$(field serve_cpu_seconds)
client_cpu=$(field client_cpu_seconds)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
per_call=$(awk -v a="$serve_cpu" -v n="$CALLERS" 'BEGIN { printf "%.4f", a / n }')
ideal=$(awk -v a="$serve_cpu" -v b="$client_cpu" -v c="$cores" 'BEGIN { printf "%.3f", (a + b) / c }')
row() { printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$5"; }

echo
echo "node: $CALLERS callers at once through socat and vendrix-admin node on loopback; $RECORDS records (ogr2ogr), one caller's search $one_search s; $cores cores; load average $load"
echo "$out"
echo
row "Measure" "VENDRIX" "Peer / limit" "Ratio" "Goal"
row "---" "---" "---" "---" "---"
row "$CALLERS callers at once, search and order, wall time" "$wall s ($failed failed)" \
    "$CALLERS x one caller $one s / $cores cores = $limit s" "$(ratio "$wall" "$limit")x" "<= 2x"
row "$CALLERS callers at once, wall time against the processor time spent" "$wall s" \
    "(nodes and doors $serve_cpu s + callers $client_cpu s) / $cores cores = $ideal s" \
    "$(ratio "$wall" "$ideal")x" "<= 2x"
row "processor time of a call, $CALLERS at once" "$per_call s" "one caller alone $one_cpu s" \
    "$(ratio "$per_call" "$one_cpu")x" "<= 1.5x"
row "order file after the $CALLERS, every entry whole" "$whole ($entries of $expected entries)" \
    "" "" "yes"
row "slowest caller's key echo during the searches" "$echo_worst s (median $echo_median s)" \
    "over $echo_callers callers, a $phase s search phase" "" "< 0.5 s"
exit "$status"
