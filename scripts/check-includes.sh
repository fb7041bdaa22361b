#!/usr/bin/env bash
# Fails when a file includes a header of a library that its own library does not link
# (directly or through what that passes on), by a relative path, or one that no library
# owns. The libraries come from the build's own description: configuring writes
# <build>/layers.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
exec python3 scripts/check_includes.py "$build/layers.txt" .
