#!/usr/bin/env bash
# Builds, then runs every benchmark under bench/ (inside the test sandbox, which gives
# them a display, the secret store and the stand-in origin's names as each needs), and
# ends with every benchmark's target lines:
#   target <name>: <figure> (goal <goal>) met|missed
# Each benchmark's whole output is also kept in build/bench-logs/<name>.log.
# Exit status: 0 when every benchmark ran, whatever its targets say; 1 when one failed.
# BENCH_JOBS sets the build's parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BENCH_JOBS:-4}"

sandbox=tests/sandbox/sandbox.sh
logs=build/bench-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=()

# name, the sandbox's options, then the program and its arguments
bench() {
  local name=$1 options=$2
  shift 2
  echo "== $name"
  if [ ! -x "$1" ]; then
    echo "bench $name: $1 was not built" | tee "$logs/$name.log"
    failed+=("$name")
    return
  fi
  # shellcheck disable=SC2086  # the options are words
  if ! "$sandbox" $options -- "$@" 2>&1 | tee "$logs/$name.log"; then
    failed+=("$name")
  fi
}

bench pagecalls "--display" build/bench/pagecalls/pagecalls_bench
bench handoff "--display --keyring" build/bench/handoff/handoff_bench
bench watch "--display" build/bench/watch/watch_bench
bench startup "--display --keyring" build/bench/startup/startup_bench
bench windows "--display --keyring" build/bench/windows/windows_bench

echo "== targets"
for name in pagecalls handoff watch startup windows; do
  grep -a '^target ' "$logs/$name.log" || true
done
for name in "${failed[@]}"; do echo "bench $name: failed"; done
[ ${#failed[@]} -eq 0 ]
