#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, only what is missing, and makes
# the one system file the test sandbox needs when a minimal system has none.
# Idempotent: a machine that has everything runs no apt-get at all.
#
# Every package is named here, even those some other package already pulls in: the install
# runs with --no-install-recommends on systems as small as a fresh debootstrap root.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config python3
  # libraries
  libwebkit2gtk-4.1-dev libgtk-3-dev libglib2.0-dev libsoup-3.0-dev libsecret-1-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libicu-dev libpng-dev libcairo2-dev
  libgdk-pixbuf-2.0-dev libx11-dev libxtst-dev
  # tests
  libgtest-dev
  # the test sandbox: namespaces, names, certificates, display, window manager, session
  # bus, secret service
  util-linux iproute2 coreutils debianutils ca-certificates openssl
  xvfb xauth x11-utils openbox dbus dbus-bin dbus-daemon dbus-x11 gnome-keyring procps
  # a silent microphone for media requests: a sound server and the engine's device source
  pulseaudio gstreamer1.0-plugins-good
  # the real speech tool with a voice (it runs headless on a null sound device)
  speech-dispatcher speech-dispatcher-espeak-ng
  # packaging and its checks
  dpkg-dev file lintian desktop-file-utils man-db
  # fuzzing: clang with its own C++ library (std::expected), libFuzzer, the symbolizer
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev llvm-16
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
as_root() {
  if [ ${#sudo[@]} -gt 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "setup: $* needs root: run this as root, or install sudo and run it as a user with sudo" >&2
    exit 1
  fi
  "${sudo[@]}" "$@"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The test sandbox mounts its own hosts file over /etc/hosts, which a system installer
# writes but a bare root file system may lack. This is what a Debian installer writes.
if [ ! -e /etc/hosts ]; then
  echo "setup: making /etc/hosts (localhost only)"
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(uname -n)" |
    as_root tee /etc/hosts >/dev/null
fi
