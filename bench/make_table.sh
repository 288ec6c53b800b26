# Sourced by the benchmark scripts: the product tables they measure on, written by GDAL's
# ogr2ogr (an independent writer) and kept for the next run.
#
#   make_table FILE RECORDS CATEGORIES WIDTH [TAIL]
#
# FILE (its name ends in .DBF or .dbf) gets RECORDS records of CATAGORY C(12), SKU_NUMBER
# C(10), DESCRIPT C(WIDTH), PRICE N(8,2), SHIPPING N(6,2). CATEGORIES is a number N (CAT0000
# to CAT<N-1>, record i in category i mod N) or a list of names in one word each, taken in
# turn; DESCRIPT is "Catalogue item i" and TAIL after it. An existing FILE is kept as it is.
make_table() {
    [ -f "$1" ] && return
    echo "writing $1 ($2 records, ogr2ogr)" >&2
    make_table_dir=$(dirname "$1")
    make_table_base=$(basename "$1")
    make_table_name=${make_table_base%.*}
    awk -v n="$2" -v categories="$3" -v tail="${5:-}" 'BEGIN {
        named = categories !~ /^[0-9]+$/
        count = named ? split(categories, cat, " ") : categories + 0
        print "CATAGORY,SKU_NUMBER,DESCRIPT,PRICE,SHIPPING"
        for (i = 1; i <= n; i++)
            printf "%s,SKU%07d,Catalogue item %d%s,%.2f,%.2f\n",
                named ? cat[i % count + 1] : sprintf("CAT%04d", i % count), i, i, tail,
                (i % 100000) / 100, (i % 900) / 100
    }' > "$make_table_dir/$make_table_name.csv"
    echo "\"String(12)\",\"String(10)\",\"String($4)\",\"Real(8.2)\",\"Real(6.2)\"" \
        > "$make_table_dir/$make_table_name.csvt"
    rm -rf "$make_table_dir/$make_table_name.out"
    ogr2ogr -f "ESRI Shapefile" "$make_table_dir/$make_table_name.out" \
        "$make_table_dir/$make_table_name.csv"
    mv "$make_table_dir/$make_table_name.out/$make_table_name.dbf" "$1"
    rm -rf "$make_table_dir/$make_table_name.out" "$make_table_dir/$make_table_name.csv" \
        "$make_table_dir/$make_table_name.csvt"
}
