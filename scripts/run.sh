#!/usr/bin/env bash
# Builds, then starts the shell.
#
#   bash scripts/run.sh [ARGS...]          the shell against the bundled stand-in web origin
#   bash scripts/run.sh --real [ARGS...]   the built shell as it is, against the real web origin
#
# ARGS go to the shell (a start address, for instance).
#
# The default is for a machine that cannot reach the real web origin: the shell runs in the
# test sandbox (tests/sandbox/sandbox.sh), whose private network maps this build's web
# origin names to 127.0.0.1, where the stand-in origin (kesta-test-origin) serves
# tests/pages on port 443 with a certificate the sandbox trusts, and a keyring of its own
# holds the shared sign-in. The start page is the stand-in panel: each button tries one
# thing the shell does and shows what the shell answered, and this terminal shows the
# same lines ("kesta-test-origin: panel ..."). The window appears on
# $DISPLAY when that is a local X display this script can open; otherwise it goes to a
# private Xvfb, where the shell runs but nobody sees it. Closing the window ends it all.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/src/kesta-vantrel
origin=build/tests/origin/kesta-test-origin

# --- inside the sandbox: the stand-in origin, then the shell ------------------------------
if [ "${KESTA_RUN_STAGE:-}" = sandbox ]; then
  unset KESTA_RUN_STAGE
  listening="$HOME/origin-listening"
  "$origin" --pages tests/pages >"$listening" &
  for _ in $(seq 100); do
    grep -q '^kesta-test-origin: serving' "$listening" 2>/dev/null && break
    kill -0 $! 2>/dev/null || { echo "run: the stand-in origin did not start" >&2; exit 1; }
    sleep 0.1
  done
  # Its serving line, then what the stand-in panel shows after each button, as it comes.
  tail -n +1 -f "$listening" &
  # The origin ends with the sandbox once the shell is gone.
  exec "$program" "$@"
fi

real=0
if [ "${1:-}" = --real ]; then
  real=1
  shift
fi

bash scripts/build.sh

if [ "$real" = 1 ]; then
  exec "$program" "$@"
fi

display=--display
if [[ ${DISPLAY:-} =~ ^(unix)?:[0-9]+(\.[0-9]+)?$ ]] && xprop -root >/dev/null 2>&1; then
  display=--host-display
  echo "run: the shell against the stand-in origin, on display $DISPLAY"
else
  echo "run: no local X display to show the window on; the shell runs on a private Xvfb"
fi

# The sandbox makes its namespaces as this user too (root inside a user namespace of its
# own); the caller's display goes in with its cookie.
exec env KESTA_RUN_STAGE=sandbox tests/sandbox/sandbox.sh "$display" --keyring -- "$BASH" "$0" "$@"
