#!/usr/bin/python3
"""Writes the demo catalogue's dBASE III tables from the CSV files next to this script.

The tables are written by python3-dbf (Debian package python3-dbf), an independent dBASE
writer, so the door reads in its demo what a sysop's own tools produce. Run it with Debian's
python3: /usr/bin/python3 demo/make_demo.py
"""
import csv
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUT = "CATAGORY C(15); SKU_NUMBER C(10); DESCRIPT C(45); PRICE N(8,2); SHIPPING N(6,2)"

for name in ("parts", "books", "merch"):
    target = os.path.join(HERE, name.upper() + ".DBF")
    if os.path.exists(target):
        os.remove(target)
    table = dbf.Table(target, LAYOUT, dbf_type="db3")
    table.open(mode=dbf.READ_WRITE)
    with open(os.path.join(HERE, "csv", name + ".csv"), newline="") as source:
        for row in csv.DictReader(source):
            table.append((row["CATAGORY"], row["SKU_NUMBER"], row["DESCRIPT"],
                          float(row["PRICE"]), float(row["SHIPPING"])))
    table.close()
    print("wrote", target)
