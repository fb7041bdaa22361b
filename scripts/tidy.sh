#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ source of the project; any
# finding fails. clang-tidy 16 reads the code with libc++, since no clang before 19 can
# read the std::expected of g++ 12's library (its concepts level is too low); the program
# itself is still built by g++. Usage: bash scripts/tidy.sh [build folder] [file regex]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-"$PWD/(platform|config|page-scripts|signin|src|tests|bench)/.*\\.cpp$"}
if ! command -v clang-tidy-16 >/dev/null || [ ! -e /usr/lib/llvm-16/include/c++/v1/expected ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-tidy-16 libc++-16-dev libc++abi-16-dev
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null  # writes compile_commands.json
exec run-clang-tidy-16 -quiet -p "$build" -j "${TIDY_JOBS:-4}" \
  -extra-arg=-std=c++2b -extra-arg=-stdlib=libc++ "$files"
