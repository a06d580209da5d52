#!/usr/bin/env bash
# One ctest entry of a test program that runs many of its cases in one process (a process's start
# costs more than most cases: ~1 s on two cores, more under a sanitizer).
#   run-test-shard.sh <program> <shard> <shards> <gtest filter> <seconds a case may run>
# The cases the filter selects (narrowed further by GTEST_FILTER when set) are dealt round-robin
# into <shards> groups and this group runs by name. gtest's own shard variables would be inherited
# by the tests that start the program again for a child case, and shard that child's one case away.
# A case running past its time stops the program here, naming the case (ctest's own limit, a
# backstop, would kill it without a word). The output is each case's result line, then the whole
# output of every failed case and, when the program itself failed (a crash, a sanitizer's report
# at exit, a case that ran past its time), everything since the last case that ended.
set -euo pipefail
program=$1 shard=$2 shards=$3 filter=$4 case_limit=$5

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

# The output goes to a file with no name, open here: read back through /proc, it outlives any
# cleaning of the temporary folder while the tests run.
log=$(mktemp)
exec 3<>"$log"
rm -f "$log"
log=/proc/$$/fd/3
"$program" --gtest_filter="$mine" >&3 2>&1 &
pid=$!

# watch: waits for the program, stopping it when the number of cases started stays the same for
# longer than a case may run; sets status to the program's exit status and late to the case.
status= late=
watch() {
  local started=0 since=$SECONDS now tick finished code
  while :; do
    sleep 2 & tick=$!
    code=0
    wait -n -p finished "$pid" "$tick" || code=$?
    if [ "$finished" = "$pid" ]; then
      status=$code
      kill "$tick" 2>/dev/null || true
      wait "$tick" 2>/dev/null || true
      return
    fi
    now=$(grep -c '^\[ RUN      \] ' "$log" || true)
    if [ "$now" != "$started" ]; then
      started=$now since=$SECONDS
    elif ((SECONDS - since > case_limit)); then
      late=$(grep '^\[ RUN      \] ' "$log" | tail -n1 | cut -c14-)
      kill -TERM "$pid" 2>/dev/null || true
      sleep 5 & wait "$!" || true
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      status=124
      return
    fi
  done
}
watch

awk -v status="$status" '
  /^\[ RUN      \] / { block = $0 "\n"; rest = rest $0 "\n"; running = 1; next }
  running && /^\[       OK \] |^\[  SKIPPED \] |^\[  FAILED  \] .*\([0-9]+ ms\)$/ {
    print
    if ($0 ~ /FAILED/) failed = failed block $0 "\n\n"
    block = ""; rest = ""; running = 0
    next
  }
  { if (running) block = block $0 "\n"; rest = rest $0 "\n" }
  /^\[  (PASSED|FAILED)  \] [0-9]+ tests?[,.]/ { print }
  END {
    if (failed != "") printf "\n==> the output of each failed case\n%s", failed
    if (status != 0) printf "\n==> the program ended with status %d; its output since the last case that ended:\n%s", status, rest
  }' "$log"
if [ -n "$late" ]; then
  echo "==> $late ran longer than $case_limit s: stopped"
fi
exit "$status"
