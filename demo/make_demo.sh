#!/bin/sh
# Writes the demo catalogue's dBASE III tables from the CSV files in csv/, with vendrix-admin
# import (shapelib underneath), as a sysop builds a catalogue: make demo-tables
# The widths are the door's usual layout, wider than the data so that a sysop has room to edit.
set -e
admin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
for name in parts books merch; do
    table="$here/$(echo "$name" | tr a-z A-Z).DBF"
    "$admin" import --force "$here/csv/$name.csv" "$table" \
        CATAGORY:C15 SKU_NUMBER:C10 DESCRIPT:C45 PRICE:N8.2 SHIPPING:N6.2
done
