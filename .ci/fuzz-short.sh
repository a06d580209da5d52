#!/usr/bin/env bash
# CI: a short, bounded fuzzing run of stripHTML and the answer line reader (clang + libFuzzer).
# Inputs up to 1 MB; an input that takes longer than the per-input time-out fails the run, so
# slow (super-linear) cases are found as well as crashes.
#   .ci/fuzz-short.sh [seconds per target=45]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=${1:-45}

# LQ_FUZZ_BUILT: the targets are built already (.ci/run builds every fuzz target beforehand).
[ -n "${LQ_FUZZ_BUILT:-}" ] || .ci/fuzz-build fuzz_strip_html fuzz_stream_lines

run() {
  local target=$1 seeds=$2; shift 2
  local corpus=$BUILD/corpus-$seeds
  mkdir -p "$corpus" "$BUILD/artifacts"
  cp -n "$ROOT"/fuzz/seeds/"$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "==> fuzzing $target for ${SECONDS_PER_TARGET}s"
  (cd "$BUILD" && ./"$target" "$corpus" \
    -max_len=1048576 -len_control=20 -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_total_time="$SECONDS_PER_TARGET" -artifact_prefix="$BUILD/artifacts/$target-" \
    -print_final_stats=1 "$@")
}

run fuzz_strip_html strip-html -dict="$ROOT/fuzz/html.dict"
run fuzz_stream_lines stream-lines
