#!/bin/sh
# Benchmark of vendrix-admin import on a CSV of 1,000,000 rows (about 64 MB), beside GDAL's
# ogr2ogr writing a dBASE table of the same CSV (with its types found from the data, as import
# finds them) and beside a plain read of the file (the floor). Each the best of ROUNDS runs;
# peak memory is the largest resident size of the run. Needs gdal-bin (apt-get install).
#
#   sh bench/import/run_bench.sh [BUILD_DIR]      (default: build-release)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-release}
PY=/usr/bin/python3
WORK=${VENDRIX_BENCH_DIR:-/tmp/vendrix-bench}/import
RECORDS=${RECORDS:-1000000}
ROUNDS=${ROUNDS:-3}

ninja -C "$BUILD" vendrix-admin bench_import_read >/dev/null
ADMIN=$BUILD/vendrix-admin
READ=$BUILD/bench/import/bench_import_read
command -v ogr2ogr >/dev/null || { echo "needs gdal-bin (ogr2ogr)" >&2; exit 1; }
mkdir -p "$WORK"

# CATAGORY (1,000 of them), SKU_NUMBER, DESCRIPT with a quoted comma in every tenth row,
# PRICE, SHIPPING (empty in every seventh row).
CSV=$WORK/rows$RECORDS.csv
[ -f "$CSV" ] || awk -v n="$RECORDS" 'BEGIN {
    print "CATAGORY,SKU_NUMBER,DESCRIPT,PRICE,SHIPPING"
    for (i = 1; i <= n; i++) {
        d = (i % 10 == 0) ? sprintf("\"Item %d, boxed\"", i) : sprintf("Catalogue item %d of the bench", i)
        s = (i % 7 == 0) ? "" : sprintf("%.2f", (i % 900) / 100)
        printf "CAT%04d,SKU%07d,%s,%.2f,%s\n", i % 1000, i, d, (i % 100000) / 100, s
    }
}' > "$CSV"

# "seconds kilobytes" of the best run of a command (best time; the largest peak memory).
measure() {
    $PY - "$ROUNDS" "$@" <<'PYEOF'
import resource, subprocess, sys, time
rounds, command = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(rounds):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, err = child.communicate()
    elapsed = time.monotonic() - start
    if child.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), err.decode(errors="replace")))
    best = elapsed if best is None else min(best, elapsed)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print("%.3f %d" % (best, peak))
PYEOF
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$5"; }

ours=$(measure sh -c "rm -f '$WORK/OURS.DBF' && '$ADMIN' import --force '$CSV' '$WORK/OURS.DBF'")
gdal=$(measure sh -c "rm -rf '$WORK/gdal' && ogr2ogr -f 'ESRI Shapefile' -oo AUTODETECT_TYPE=YES '$WORK/gdal' '$CSV'")
floor=$(measure "$READ" "$CSV")
ours_s=${ours% *} ours_kb=${ours#* } gdal_s=${gdal% *} gdal_kb=${gdal#* } floor_s=${floor% *}

echo
echo "import: $RECORDS rows, $(stat -c %s "$CSV") bytes of CSV; $("$ADMIN" import --force "$CSV" "$WORK/OURS.DBF")"
echo
row "Measure" "VENDRIX" "Peer / limit" "Ratio" "Goal"
row "---" "---" "---" "---" "---"
row "import of $RECORDS rows" "$ours_s s" "ogr2ogr to a dBASE table $gdal_s s" "$(ratio "$ours_s" "$gdal_s")x" "<= 1x"
row "import of $RECORDS rows" "$ours_s s" "plain read of the CSV $floor_s s" "$(ratio "$ours_s" "$floor_s")x" ""
row "peak memory, import" "$ours_kb KB" "ogr2ogr $gdal_kb KB; limit 51200 KB" "" "< 51200 KB"
rm -rf "$WORK/OURS.DBF" "$WORK/gdal"
