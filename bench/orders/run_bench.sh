#!/bin/sh
# Benchmark of vendrix-admin orders on an order file of 100,000 entries (written by awk, as the
# door writes them: CR LF lines, the caller's block, product, fields and amounts), beside a
# plain reader of the same bytes (wc -l) and GDAL's ogr2ogr turning the same entries, as CSV,
# into CSV again. Goals per 100,000 entries: at most 0.5 s and 50 MB for each output form.
#
#   sh bench/orders/run_bench.sh [BUILD_DIR]      (default: build)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
ninja -C "$BUILD" vendrix-admin bench_orders >/dev/null
RUN=$BUILD/bench/orders/bench_orders
ADMIN=$BUILD/vendrix-admin
WORK=${VENDRIX_BENCH_DIR:-/tmp/vendrix-bench}/orders
ENTRIES=${ENTRIES:-100000}
ROUNDS=${ROUNDS:-3}
mkdir -p "$WORK"

ORD=$WORK/BIG$ENTRIES.ORD
if [ ! -f "$ORD" ]; then
    echo "writing $ORD ($ENTRIES entries, awk)" >&2
    LC_ALL=C awk -v n="$ENTRIES" 'BEGIN {
        rule = "*----------------------------- Product Data -----------------------------*"
        end = "*---------------------------------- END ---------------------------------*"
        for (i = 1; i <= n; i++) {
            q = i % 9 + 1
            printf "Order Taken : Tuesday %d-%d-2026 : 14:%d\r\n", i % 12 + 1, i % 28 + 1, i % 60
            printf "BBS Users Name .... : CALLER %d\r\nBBS Users Real Name : Real Name %d\r\n", i, i
            printf "YOUR NAME - NAME %d\r\nDAY PHONE - 555-%04d\r\n%s\r\nDATABASE: C:\\SHOP\\PARTS\r\n", i, i % 10000, rule
            printf "CATAGORY%c%c%c --- CAT%04d    \r\nSKU_NUMBER%c --- SKU%07d\r\n", 0, 0, 0, i % 1000, 0, i
            printf "DESCRIPT%c%c%c --- Catalogue item %d\r\n", 0, 0, 0, i
            printf "PRICE%c%c%c%c%c%c --- %8.2f\r\nSHIPPING%c%c%c --- %6.2f\r\n \r\n", 0, 0, 0, 0, 0, 0, (i % 1000) / 10, 0, 0, 0, 1.25
            printf "       PRICE PER UNIT: %10.2f\r\n         S/H PER UNIT: %10.2f\r\n", (i % 1000) / 10, 1.25
            printf "             QUANTITY: %8d\r\nTOTAL PRICE FOR ITEMS: %10.2f\r\n", q, q * (i % 1000) / 10
            printf "  TOTAL S/H FOR ITEMS: %10.2f\r\n          TOTAL PRICE: %10.2f\r\n%s\r\n", q * 1.25, q * ((i % 1000) / 10 + 1.25), end
        }
    }' > "$ORD"
fi
cat "$ORD" > /dev/null # into the page cache

field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }
best() {
    b=""
    for _ in $(seq "$ROUNDS"); do
        s=$("$RUN" "$@" | field seconds)
        b=$(awk -v a="$s" -v b="$b" 'BEGIN { print (b == "" || a < b) ? a : b }')
    done
    echo "$b"
}
peak() { "$RUN" "$@" | field peak_kb; }

"$ADMIN" orders --csv "$ORD" > "$WORK/orders.csv"
[ "$(tail -c +1 "$WORK/orders.csv" | wc -l)" -eq $((ENTRIES + 1)) ] || {
    echo "orders --csv did not list $ENTRIES entries" >&2
    exit 1
}
text=$(best "$ADMIN" orders "$ORD")
csv=$(best "$ADMIN" orders --csv "$ORD")
json=$(best "$ADMIN" orders --json "$ORD")
peak_text=$(peak "$ADMIN" orders "$ORD")
peak_csv=$(peak "$ADMIN" orders --csv "$ORD")
peak_json=$(peak "$ADMIN" orders --json "$ORD")
plain=$(best wc -l "$ORD")
ogr=""
if command -v ogr2ogr >/dev/null; then
    rm -f "$WORK/ogr.csv"
    ogr=$(best sh -c "rm -f '$WORK/ogr.csv' && ogr2ogr -f CSV '$WORK/ogr.csv' '$WORK/orders.csv'")
fi

per() { awk -v v="$1" -v n="$ENTRIES" 'BEGIN { printf "%.3f", v * 100000 / n }'; }
mb() { awk -v v="$1" -v n="$ENTRIES" 'BEGIN { printf "%.1f", v / 1024 * 100000 / n }'; }
echo
echo "order file: $ENTRIES entries, $(($(stat -c %s "$ORD") / 1000000)) MB (awk)"
echo
printf '| %s | %s | %s | %s |\n' "Measure (per 100,000 entries)" "VENDRIX" "Peer" "Goal"
printf '| %s | %s | %s | %s |\n' "---" "---" "---" "---"
printf '| %s | %s | %s | %s |\n' "orders, text" "$(per "$text") s, $(mb "$peak_text") MB" "wc -l $(per "$plain") s" "<= 0.5 s, <= 50 MB"
printf '| %s | %s | %s | %s |\n' "orders --csv" "$(per "$csv") s, $(mb "$peak_csv") MB" "ogr2ogr CSV to CSV ${ogr:-(no gdal-bin)} s" "<= 0.5 s, <= 50 MB"
printf '| %s | %s | %s | %s |\n' "orders --json" "$(per "$json") s, $(mb "$peak_json") MB" "" "<= 0.5 s, <= 50 MB"
