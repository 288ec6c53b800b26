#!/bin/sh
# Serves the demo door on a loopback telnet port: one door process per connection, each in
# its own scratch node directory, the caller on the door's standard input and output through
# the door's telnet wiring, its terminal profile decided per call (,auto): SyncTERM gets code
# page 437, `telnet localhost PORT` in a UTF-8 terminal gets UTF-8.
set -e
door="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
port="${2:-2323}"
here="$(cd "$(dirname "$0")" && pwd)"
export VENDRIX_DEMO_DOOR="$door" VENDRIX_DEMO_HERE="$here"
echo "VENDRIX demo on telnet://localhost:$port (Ctrl-C to stop)"
exec socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork SYSTEM:"sh '$here/telnet-node.sh'",nofork
