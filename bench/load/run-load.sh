#!/bin/sh
# The long load series against the demo catalogue: 500 calls one after another on one node,
# then 16 nodes at once for 32 rounds (512 calls), each call browsing, searching, ordering
# twice and reviewing. Prints the descriptor and memory figures of each series.
#   sh bench/load/run-load.sh [build directory]
set -e
build="${1:-build}"
test -x "$build/tests/test_reliability" || { echo "build $build first (ninja -C $build)"; exit 1; }
VENDRIX_LOAD_CALLS="${VENDRIX_LOAD_CALLS:-500}" VENDRIX_LOAD_NODES="${VENDRIX_LOAD_NODES:-16}" \
VENDRIX_LOAD_ROUNDS="${VENDRIX_LOAD_ROUNDS:-32}" \
  "$build/tests/test_reliability" --gtest_filter='Load.*' | grep -E '^(in a row|at once):|OK|FAILED'
