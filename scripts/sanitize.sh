#!/usr/bin/env bash
# Runs the tests under the sanitizers, each build in a folder of its own:
#   address  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer (gcc), every test
#            (real programs in the sandbox included) in build-asan/
#   thread   ThreadSanitizer (gcc) in build-tsan/, the tests of the project's own threads:
#            worker and blocking pools, the hand-off to the main loop (also from task
#            commands, and of engine objects released elsewhere), the device lock's
#            refresh, the sign-out watch and the speech reaper
# usage: sanitize.sh [address|thread]...     both when none is named
#
# Any report fails the run, from any process of a test, whether or not the test noticed it:
# reports are written into <build>/sanitizer-logs/ (outside /tmp, which the test sandbox
# hides) and listed at the end. Only what the libraries in scripts/sanitizers/*.supp keep
# for their own is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
jobs=${SANITIZE_JOBS:-$(nproc)}
shared=()
[ -z "${KESTA_SHARED_DIR:-}" ] || shared=(-DKESTA_SHARED_DIR="$KESTA_SHARED_DIR")
supp=$PWD/scripts/sanitizers

# configure DIR FLAGS: a Debug build with the sanitizer flags everywhere.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${shared[@]}" \
    -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

# reports DIR: fails when DIR holds any report.
reports() {
  local found
  found=$(find "$1" -type f -size +0 | sort)
  [ -n "$found" ] || return 0
  echo "sanitize: reports in $1:"
  local f
  for f in $found; do
    echo "--- $f"
    head -n 60 "$f"
  done
  return 1
}

# log_dir BUILD: where the sanitizers of BUILD write their reports.
log_dir() { echo "$PWD/$1/sanitizer-logs"; }

# sanitized BUILD FLAGS [CTEST OPTIONS...]: builds BUILD with FLAGS and runs its tests with
# an empty report folder (announced to the test sandbox); fails on a failed test or on any
# report. The sanitizers' options come from the caller's environment.
sanitized() {
  local build=$1 flags=$2 status=0
  shift 2
  configure "$build" "$flags"
  cmake --build "$build"
  rm -rf "$(log_dir "$build")"
  mkdir -p "$(log_dir "$build")"
  KESTA_SANITIZER_LOG_DIR=$(log_dir "$build") \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 "$@" || status=$?
  reports "$(log_dir "$build")" || status=1
  return "$status"
}

# intercept_tls_get_addr=0: gcc 12's leak checker misreads the dynamic TLS of this glibc
# and crashes while it scans (the static TLS, where threads keep their data, is still
# scanned). verify_asan_link_order=0: a test preloads a probe of its own (built with the
# sanitizer too, so the runtime comes in right behind it).
address() {
  local logs
  logs=$(log_dir build-asan)
  ASAN_OPTIONS="log_path=$logs/ASAN:detect_leaks=1:intercept_tls_get_addr=0:verify_asan_link_order=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="log_path=$logs/UBSAN:print_stacktrace=1:halt_on_error=1" \
    sanitized build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
}

# The tests that run the project's own threads.
thread_tests='^(runtime_|signin_lock\.|threads_main_bound\.|threads_engine_release$|window_framework$|pagecalls_framework$|windowctl$|signin_shell$|speech_SpeechTest\.)'
# Counts the test thread's voluntary context switches, which the sanitizer's own runtime adds to.
not_thread_tests='^signin_lock\.LockDir\.LeftBehindFilesByAge$'

thread() {
  TSAN_OPTIONS="log_path=$(log_dir build-tsan)/TSAN:halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0" \
    sanitized build-tsan "-fsanitize=thread -fno-omit-frame-pointer" -R "$thread_tests" -E "$not_thread_tests"
}

failed=()
for kind in "${kinds[@]}"; do
  case $kind in
    address | thread)
      start=$SECONDS
      "$kind" || failed+=("$kind")
      echo "sanitize: $kind took $((SECONDS - start)) s"
      ;;
    *) echo "usage: sanitize.sh [address|thread]..." >&2; exit 2 ;;
  esac
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitize: failed: ${failed[*]}"
  exit 1
fi
