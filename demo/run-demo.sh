#!/bin/sh
# Runs the door locally on a scratch copy of the demo catalogue, so that the files the door
# writes never touch the repository.
set -e
door="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vendrix-demo-XXXXXX")"
cp -R "$here"/. "$work"/
rm -rf "$work/run-demo.sh" "$work/make_demo.sh" "$work/csv"
echo "VENDRIX demo in $work"
cd "$work"
status=0
# /Z:62 grants the local caller an hour, as a board would.
"$door" /L /Z:62 /J:VENDRIX.CFG || status=$?
echo
echo "The door ended with exit code $status. Its files are in $work"
