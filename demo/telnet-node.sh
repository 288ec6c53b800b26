#!/bin/sh
# One telnet caller of the demo: a fresh node directory with a door.sys naming the caller.
node="$(mktemp -d "${TMPDIR:-/tmp}/vendrix-node-XXXXXX")"
cp -R "$VENDRIX_DEMO_HERE"/. "$node"/
rm -rf "$node/csv" "$node"/*.sh "$node"/*.py
cd "$node"
# door.sys, full layout: line 1 the port, line 10 the caller's name, line 19 minutes left,
# line 21 the screen length.
i=1
while [ $i -le 52 ]; do
  case $i in
    1) echo "COM1:" ;;
    10) echo "Demo Caller" ;;
    19) echo "60" ;;
    21) echo "24" ;;
    *) echo "0" ;;
  esac
  i=$((i + 1))
done > door.sys
echo "node $node" >&2
VENDRIX_COM1="stdio,telnet,auto" VENDRIX_LOCAL="$node/local.log" exec "$VENDRIX_DEMO_DOOR" /S /J:VENDRIX.CFG
