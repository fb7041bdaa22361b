#!/usr/bin/env bash
# What `cmake --install BUILD --strip` puts on a system: the program without its debugging
# information, its TLS module (stripped too) in the folder it searches, the desktop entry
# that desktop-file-validate accepts, the icon at every size a desktop's icon theme asks
# for (each of that size), the manual page with the command line, and the copyright and
# change log.
#
# usage: installed_files_test.sh BUILD_FOLDER APPLICATION_ID
set -euo pipefail
build=$1 id=$2
root=$(mktemp -d "$build/installed.XXXXXX")
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$root/usr" --strip >"$root.log" 2>&1 || { cat "$root.log"; exit 1; }
rm -f "$root.log"

file -b "$root/usr/bin/kesta-vantrel" | grep -q ', stripped' || fail "the program is installed with its debugging information"

# The TLS module, which the program loads on first use, in the folder the program searches
# relative to itself.
runpath=$(readelf -d "$root/usr/bin/kesta-vantrel" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
case $runpath in
  '$ORIGIN/../lib/'*) ;;
  *) fail "the program searches '$runpath' for its module, not a folder of its own beside bin/" ;;
esac
module="$root/usr/bin/${runpath#\$ORIGIN/}/platform-tls.so"
if [ -f "$module" ]; then
  file -b "$module" | grep -q ', stripped' || fail "the TLS module is installed with its debugging information"
else
  fail "no TLS module where the program looks for it: $module"
fi

entry="$root/usr/share/applications/$id.desktop"
if [ -f "$entry" ]; then
  if ! out=$(desktop-file-validate "$entry" 2>&1); then
    fail "desktop-file-validate refuses the entry: $out"
  elif [ -n "$out" ]; then
    fail "desktop-file-validate warns about the entry: $out"
  fi
else
  fail "no desktop entry $entry"
fi

for size in 16 24 32 48 64 128 256 512; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  if [ -f "$icon" ]; then
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is $(file -b "$icon")"
  else
    fail "no ${size}x${size} icon"
  fi
done

page="$root/usr/share/man/man1/kesta-vantrel.1.gz"
if [ -f "$page" ]; then
  text=$(MANWIDTH=100 man --warnings -l "$page" 2>"$root/man.err")
  [ ! -s "$root/man.err" ] || fail "the manual page has faults: $(cat "$root/man.err")"
  for word in "kesta-vantrel [address]" "--kesta-signin-state" "--kesta-signout" "KESTA_SHARED_SIGNIN" "EXIT STATUS"; do
    grep -qF -- "$word" <<<"$text" || fail "the manual page does not mention $word"
  done
else
  fail "no manual page $page"
fi

for doc in copyright changelog.gz; do
  [ -s "$root/usr/share/doc/kesta-vantrel/$doc" ] || fail "no $doc in /usr/share/doc/kesta-vantrel"
done

[ "$failures" = 0 ] || exit 1
echo "installed files: all present"
