#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, only what is missing.
# Idempotent: a machine that has everything runs no apt-get at all.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  # libraries
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libsecret-1-dev libdbus-1-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libicu-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the test sandbox: display, session bus, secret service, certificates, namespaces
  xvfb xauth x11-utils openbox dbus dbus-x11 gnome-keyring openssl iproute2 util-linux procps
  # a silent microphone for media requests: a sound server and the engine's device source
  pulseaudio gstreamer1.0-plugins-good
  # packaging
  dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
