#!/usr/bin/env bash
# One ctest entry of a test program that runs many of its cases in one process (the sanitizer
# trees: there a process's start costs more than most cases).
#   run-test-shard.sh <program> <shard> <shards> <gtest filter>
# The cases the filter selects (narrowed further by GTEST_FILTER when set) are dealt round-robin
# into <shards> groups and this group runs by name. gtest's own shard variables would be inherited
# by the tests that start the program again for a child case, and shard that child's one case away.
set -euo pipefail
program=$1 shard=$2 shards=$3 filter=$4

list() {
  "$program" --gtest_list_tests --gtest_filter="$1" | awk '/^[^ ]/ { suite = $1; next } { print suite $1 }'
}
cases=$(list "$filter")
if [ -n "${GTEST_FILTER:-}" ]; then
  cases=$(grep -Fx -f <(list "$GTEST_FILTER") <<<"$cases" || true)
  unset GTEST_FILTER
fi
mine=$(awk -v n="$shards" -v i="$shard" 'NF && (NR - 1) % n == i - 1' <<<"$cases" | paste -sd:)
if [ -z "$mine" ]; then
  echo "no test cases in shard $shard of $shards"
  exit 0
fi
exec "$program" --gtest_filter="$mine"
