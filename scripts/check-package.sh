#!/usr/bin/env bash
# Builds the Debian package from build/ and checks it with Debian's tools: lintian with no
# error and no warning, and the packaged desktop entry through desktop-file-validate.
# It builds first (nothing to do when the build is up to date); the package is left in
# build/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Always: a configured but unbuilt folder (as the include check leaves it) has nothing
# to pack.
bash scripts/build.sh
rm -f build/kesta-vantrel_*.deb
cpack --config build/CPackConfig.cmake >build/cpack.log 2>&1 || { cat build/cpack.log; exit 1; }
deb=$(echo build/kesta-vantrel_*.deb)
[ -f "$deb" ] || { echo "package: cpack made no package" >&2; exit 1; }

# Informational tags are shown too; only errors and warnings fail. lintian says so when
# it runs as root, as CI does: that line is no finding.
status=0
findings=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
grep -v '^running with root privileges is not recommended!$' <<<"$findings" || true
[ "$status" = 0 ] || { echo "package: lintian finds errors or warnings in $deb" >&2; exit 1; }

contents=$(mktemp -d build/package-contents.XXXXXX)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents"/usr/share/applications/*.desktop

echo "package: $deb passes lintian and desktop-file-validate"
