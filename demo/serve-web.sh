#!/bin/sh
# Serves the demo to web browsers on http://localhost:PORT with vendrix-admin web: the page
# holds the terminal, each WebSocket connection is one call in UTF-8.
set -e
admin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
port="${2:-8080}"
here="$(cd "$(dirname "$0")" && pwd)"
# The callers share one shop, a scratch copy of the demo, so that their orders land in its
# order files and never in the source tree.
shop="$(mktemp -d "${TMPDIR:-/tmp}/vendrix-demo-shop-XXXXXX")"
cp "$here"/*.CFG "$here"/*.DBF "$here"/*.CTL "$here"/Intro.* "$here"/Help.* "$shop"/
echo "VENDRIX demo on http://localhost:$port/ (Ctrl-C to stop); orders in $shop"
# Every tab of the demo comes from this machine's one address: up to 8 of them.
exec "$admin" web "$shop/VENDRIX.CFG" --listen 127.0.0.1:"$port" --per-address 8
