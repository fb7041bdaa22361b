#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with its own C++ library, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a bounded time, several at
# once. Fails on any crash, leak, hang or broken property; what found it is kept as
# build-fuzz/findings/<target>-<kind>-<hash>.
#
# usage: fuzz.sh [TARGET...]        every target when none is named
#   FUZZ_SECONDS  time per target (default 30)
#   FUZZ_JOBS     targets run at once (default: half the processors, at least 1)
# Each target starts from the committed corpus fuzz/corpus/<target>, the seeds written from
# the shared conformance data, and what earlier runs of this build folder found
# (build-fuzz/corpus/<target>). To fuzz one target for long: FUZZ_SECONDS=3600 fuzz.sh url
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
build=build-fuzz
shared=()
[ -z "${KESTA_SHARED_DIR:-}" ] || shared=(-DKESTA_SHARED_DIR="$KESTA_SHARED_DIR")

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${shared[@]}" >/dev/null
cmake --build "$build"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in fuzz/*_fuzz.cpp; do t=${t#fuzz/}; targets+=("${t%_fuzz.cpp}"); done
fi

mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-16

run_one() {
  local t=$1 corpus=$build/corpus/$1 status=0
  mkdir -p "$corpus" "fuzz/corpus/$t" "$build/seeds/$t"
  # -timeout: one input running longer is a hang; -rss_limit_mb: memory that runs away.
  timeout --kill-after=10 $((seconds + 120)) "$build/fuzz_$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t-" \
    "$corpus" "fuzz/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    printf 'fuzz: %-16s %12s executions in %ss\n' "$t" "${runs:-?}" "$seconds"
  else
    printf 'fuzz: %-16s FAILED (status %s), see %s\n' "$t" "$status" "$build/logs/$t.log"
    grep -E -A 14 'broken property|ERROR: |runtime error|SUMMARY' "$build/logs/$t.log" | head -n 40 | sed 's/^/  /'
    return 1
  fi
}
export -f run_one
export build seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} ||
  { echo "fuzz: a target failed; its input is in $build/findings/ (add it to fuzz/corpus/<target>/ once fixed)"; exit 1; }
