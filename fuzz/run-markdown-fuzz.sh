#!/usr/bin/env bash
# Builds the markdown fuzz target with clang and runs it.
#   fuzz/run-markdown-fuzz.sh [seconds=600] [extra libFuzzer arguments...]
# Environment: FUZZ_BUILD (build dir, default build-fuzz), FUZZ_JOBS (parallel jobs, default 2),
# FUZZ_MAX_LEN (largest input in bytes, default 8192).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_TO_RUN=${1:-600}
shift || true

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
fi
cmake --build "$BUILD" --target fuzz_markdown

CORPUS=$BUILD/corpus-markdown
mkdir -p "$CORPUS" "$BUILD/artifacts"
cp -n "$ROOT"/fuzz/seeds/markdown/* "$CORPUS"/ 2>/dev/null || true

cd "$BUILD"
# The target fails an input that takes more than 10 s of CPU (LQ_FUZZ_CPU_SECONDS); -timeout (wall
# time) catches a parse that never returns, -rss_limit_mb runaway memory; crashes land in artifacts/.
exec ./fuzz_markdown "$CORPUS" \
  -dict="$ROOT/fuzz/markdown.dict" \
  -max_len="${FUZZ_MAX_LEN:-8192}" \
  -timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -max_total_time="$SECONDS_TO_RUN" \
  -jobs="${FUZZ_JOBS:-2}" -workers="${FUZZ_JOBS:-2}" \
  -artifact_prefix="$BUILD/artifacts/" \
  -print_final_stats=1 \
  "$@"
