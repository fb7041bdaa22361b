#!/usr/bin/env bash
# Builds, then starts the shell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "run: the window is not built yet" >&2
