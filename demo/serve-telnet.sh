#!/bin/sh
# Serves the demo door on a loopback telnet port: one door process per connection, each in
# its own scratch node directory (vendrix-admin node), the caller on the door's standard input
# and output through the door's telnet wiring, its terminal profile decided per call (,auto):
# SyncTERM gets code page 437, `telnet localhost PORT` in a UTF-8 terminal gets UTF-8.
set -e
door="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
port="${2:-2323}"
here="$(cd "$(dirname "$0")" && pwd)"
# The callers share one shop, a scratch copy of the demo, so that their orders land in its
# order files and never in the source tree.
shop="$(mktemp -d "${TMPDIR:-/tmp}/vendrix-demo-shop-XXXXXX")"
cp "$here"/*.CFG "$here"/*.DBF "$here"/*.CTL "$here"/Intro.* "$here"/Help.* "$shop"/
export VENDRIX_DEMO_DOOR="$door" VENDRIX_DEMO_SHOP="$shop"
echo "VENDRIX demo on telnet://localhost:$port (Ctrl-C to stop); orders in $shop"
exec socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork SYSTEM:"sh '$here/telnet-node.sh'",nofork
