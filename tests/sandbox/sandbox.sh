#!/usr/bin/env bash
# Runs one command in a throw-away test world and exits with its status.
#
# usage: sandbox.sh [--display] [--host-display] [--keyring] -- COMMAND [ARGS...]
#
# The world: its own network (loopback only) and its own mounts; /etc/hosts maps every
# name of hosts.list to 127.0.0.1; the system CA bundle, as every TLS stack here reads it,
# also trusts a CA made afresh for this run, which signed a server certificate for all
# those names and 127.0.0.1; a private /tmp, HOME and XDG_RUNTIME_DIR. The machine itself
# is not changed, and the command runs as the first process of its own PID namespace's
# child, so whatever it leaves running ends with it.
#
#   --display       a private Xvfb (1280x800x24, DISPLAY set) and a private session bus
#   --host-display  the caller's own local X display instead of Xvfb (its socket under
#                   /tmp/.X11-unix is carried in, and XAUTHORITY with it)
#   --keyring       a private session bus with the secret store unlocked
#
# Folders under the caller's /tmp that the command needs stay visible in the private /tmp
# at the same paths: the checkout this script is in, the working folder (unless it is /tmp
# itself) and the command's own folder.
#
# As root the namespaces are made directly; as any other user inside a user namespace of
# their own where they are root (no sudo needed), so files they write outside keep their
# owner.
#
# Exported to COMMAND: KESTA_TEST_CERT, KESTA_TEST_KEY (server certificate and key, PEM)
# and KESTA_TEST_CA (the CA certificate, PEM).
# Exit status: COMMAND's own; 125 when the sandbox itself could not be set up, with one
# line "sandbox: ..." on standard error that says what is missing and how to get it.
set -euo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here=$(dirname "$self")

fail() {
  trap - ERR
  echo "sandbox: $*" >&2
  exit 125
}
# Until the command starts, any step that fails is a set-up failure.
trap 'fail "set-up step failed (line $LINENO, status $?): $BASH_COMMAND"' ERR
setup_hint="bash scripts/setup.sh installs everything the tests need"
usage() { fail "usage: sandbox.sh [--display] [--host-display] [--keyring] -- COMMAND [ARGS...]"; }

args=("$@")
display=none keyring=0
while [ $# -gt 0 ]; do
  case $1 in
    --display) display=xvfb ;;
    --host-display) display=host ;;
    --keyring) keyring=1 ;;
    --) shift; break ;;
    *) usage ;;
  esac
  shift
done
[ $# -gt 0 ] || usage

stage=${SANDBOX_STAGE:-outside}
unset SANDBOX_STAGE

# --- outside: enter the namespaces ------------------------------------------------------
# unshare waits for its child with SIGINT and SIGTERM blocked, so this shell stays in front
# to take signals. Any of them kills the namespace's first process, and the kernel ends
# every other one before unshare sees it gone; only then does this shell return. setpriv's
# pdeathsig and --kill-child do the same if this shell itself is killed. A background job
# would start with SIGINT ignored and stdin on /dev/null: env and <&0 undo both.
# shellcheck disable=SC2317  # run by the traps below
end_namespace() {
  local first=
  read -r first _ <"/proc/$namespace/task/$namespace/children" 2>/dev/null || true
  kill -KILL "${first:-$namespace}" 2>/dev/null || true
  wait "$namespace" || true
  exit "$1"
}
if [ "$stage" = outside ]; then
  # What the world is made of, checked before anything is made, each with its package.
  need() {  # need PROGRAM PACKAGE
    command -v "$1" >/dev/null 2>&1 || fail "$1 is missing: install the package $2 ($setup_hint)"
  }
  need setpriv util-linux
  need unshare util-linux
  need ip iproute2
  need openssl openssl
  need od coreutils
  if [ "$display" = xvfb ]; then
    need Xvfb xvfb
    need mkfifo coreutils
  fi
  if [ "$display" != none ] || [ "$keyring" = 1 ]; then
    need dbus-run-session dbus-daemon
    need dbus-daemon dbus-daemon
  fi
  if [ "$keyring" = 1 ]; then
    need gnome-keyring-daemon gnome-keyring
    need dbus-send dbus-bin
  fi
  [ -r "$here/hosts.list" ] || fail "cannot read $here/hosts.list, the names the sandbox maps: restore it from the repository (git checkout -- tests/sandbox/hosts.list)"
  [ -s /etc/ssl/certs/ca-certificates.crt ] ||
    fail "no CA bundle /etc/ssl/certs/ca-certificates.crt to add the test CA to: install the package ca-certificates ($setup_hint)"
  [ -e /etc/hosts ] ||
    fail "no /etc/hosts for the sandbox to mount its own over: create it (bash scripts/setup.sh makes one with the line '127.0.0.1 localhost')"

  # Root makes the namespaces itself; anyone else inside a user namespace of their own.
  namespaces=(--net --mount --pid --fork --mount-proc)
  [ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user "${namespaces[@]}")
  if ! refused=$(unshare "${namespaces[@]}" -- true 2>&1); then
    refused=${refused//$'\n'/ }
    fail "cannot make its own namespaces as $(id -un) ($refused): run it as root, or allow user namespaces (sysctl user.max_user_namespaces, kernel.unprivileged_userns_clone)"
  fi

  trap - ERR
  SANDBOX_STAGE=inside setpriv --pdeathsig KILL -- \
    unshare "${namespaces[@]}" --kill-child -- \
    env --default-signal=INT,QUIT "$BASH" "$self" "${args[@]}" <&0 &
  namespace=$!
  trap 'end_namespace 130' INT
  trap 'end_namespace 143' TERM
  trap 'end_namespace 129' HUP
  status=0
  wait "$namespace" || status=$?
  exit "$status"
fi

# --- bus: inside the private session bus, just before the command ------------------------
if [ "$stage" = bus ]; then
  if [ "$keyring" = 1 ]; then
    # Creates the login keyring on first use, with this password, and leaves it unlocked.
    printf %s pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
      fail "gnome-keyring-daemon did not start"
    # Wait until the daemon owns the name: asking earlier would let the bus activate a
    # second, locked daemon.
    for _ in $(seq 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
          grep -q 'boolean true'; then
        break
      fi
      sleep 0.1
    done
  fi
  exec "$@"
fi

[ "$stage" = inside ] || fail "unknown stage $stage"

# --- inside: build the world -------------------------------------------------------------
ip link set lo up || fail "cannot bring up loopback"
# With AI_ADDRCONFIG (GLib's resolver, so WebKit, asks for IPv4 that way) glibc answers an
# IPv4 lookup only when some address other than 127.0.0.1 exists; a second loopback
# address is enough, and still reaches nothing outside.
ip addr add 127.0.0.2/8 dev lo || fail "cannot add the second loopback address"

# Names: hosts.list, one a line; a line starting with "*." is a wildcard, only in the
# certificate. Read before /tmp is replaced, which may hide the checkout.
hosts=() wildcards=()
while read -r line; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  case $line in
    '') ;;
    \*.*) wildcards+=("$line") ;;
    *) hosts+=("$line") ;;
  esac
done <"$here/hosts.list"
[ ${#hosts[@]} -gt 0 ] || fail "$here/hosts.list names no host"

# Folders under the caller's /tmp that the command needs: this checkout, the working
# folder and the command's own folder, outermost first so that nested ones are skipped.
workdir=$(pwd -P)
keep=()
for folder in "$here/../.." "$workdir" "$(dirname -- "$1")"; do
  folder=$(realpath -e -- "$folder" 2>/dev/null) || continue
  case $folder in /tmp/?*) keep+=("$folder") ;; esac
done
[ ${#keep[@]} -eq 0 ] || mapfile -t keep < <(printf '%s\n' "${keep[@]}" | sort -u)

# A private /tmp. The caller's /tmp stays reachable through this descriptor until the
# command starts, for what --host-display carries in.
exec {outer_tmp}</tmp
mount -t tmpfs -o mode=1777 sandbox-tmp /tmp || fail "cannot mount a private /tmp"
kept=()
for folder in "${keep[@]}"; do
  inside_kept=0
  for outer in "${kept[@]}"; do
    case $folder/ in "$outer"/*) inside_kept=1 ;; esac
  done
  [ "$inside_kept" = 0 ] || continue
  mkdir -p "$folder"
  # --no-canonicalize: resolved to a path, the descriptor would lead into the new /tmp.
  mount --no-canonicalize --bind "/proc/self/fd/$outer_tmp/${folder#/tmp/}" "$folder" ||
    fail "cannot carry $folder into the private /tmp"
  kept+=("$folder")
done
cd "$workdir" 2>/dev/null || cd /
own=/tmp/.sandbox
mkdir -m 700 "$own" "$own/home" "$own/run"

# A sanitizer build names its report files by process id, and the processes of parallel
# sandboxes share ids: each sandbox writes its reports into a folder of its own.
if [ -n "${KESTA_SANITIZER_LOG_DIR:-}" ]; then
  logs=$(mktemp -d "$KESTA_SANITIZER_LOG_DIR/sandbox.XXXXXX") || fail "cannot make a sanitizer log folder"
  for var in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    if [ -n "${!var:-}" ]; then export "$var=${!var}:log_path=$logs/${var%%_*}"; fi
  done
fi

{
  echo "127.0.0.1 localhost"
  echo "::1 localhost ip6-localhost ip6-loopback"
  echo "127.0.1.1 $(uname -n)"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; done
} >"$own/hosts"
mount --bind "$own/hosts" /etc/hosts || fail "cannot mount the hosts file"

# A fresh CA for this run only; its key is deleted once it has signed the server's.
san="DNS:localhost,IP:127.0.0.1,IP:::1"
for h in "${hosts[@]}" "${wildcards[@]}"; do san+=",DNS:$h"; done
cat >"$own/tls.cnf" <<EOF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Sandbox test CA $(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = $san
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
(
  cd "$own"
  openssl req -x509 -new -config tls.cnf -extensions ca -days 7 \
    -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem
  openssl req -new -config tls.cnf -subj "/CN=${hosts[0]}" \
    -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -days 7 \
    -set_serial "0x$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')" \
    -extfile tls.cnf -extensions server -out server.pem
  rm -f ca.key server.csr
) >"$own/openssl.log" 2>&1 || fail "cannot make the test certificates: $(tail -n 3 "$own/openssl.log")"

bundle=/etc/ssl/certs/ca-certificates.crt
{ cat "$bundle"; echo; cat "$own/ca.pem"; } >"$own/ca-certificates.crt"
mount --bind "$own/ca-certificates.crt" "$bundle" || fail "cannot mount the CA bundle"

export KESTA_TEST_CERT="$own/server.pem" KESTA_TEST_KEY="$own/server.key" KESTA_TEST_CA="$own/ca.pem"

# Nothing of the caller's session reaches in: their home, runtime folder, buses, proxies.
outer_home=${HOME:-}
export HOME="$own/home" XDG_RUNTIME_DIR="$own/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER GNOME_KEYRING_CONTROL \
  SSH_AUTH_SOCK TMPDIR http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

xvfb_pid=
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

case $display in
  none)
    unset DISPLAY XAUTHORITY
    ;;
  xvfb)
    unset XAUTHORITY
    # Xvfb writes its compiled keymap as /var/lib/xkb/server-N.xkm, N its display number,
    # which is the same in every sandbox: side by side they would overwrite each other's
    # file mid-read and fail with "Failed to activate virtual core keyboard".
    if [ -d /var/lib/xkb ]; then
      mount -t tmpfs -o mode=755 sandbox-xkb /var/lib/xkb || fail "cannot mount a private keymap folder"
    fi
    mkfifo "$own/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
      3>"$own/displayfd" </dev/null >"$own/xvfb.log" 2>&1 &
    xvfb_pid=$!
    number=
    read -r -t 30 number <"$own/displayfd" || true
    [ -n "$number" ] || fail "Xvfb did not start: $(tail -n 3 "$own/xvfb.log")"
    export DISPLAY=":$number"
    ;;
  host)
    [[ ${DISPLAY:-} =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] ||
      fail "--host-display needs a local DISPLAY, not '${DISPLAY:-}'"
    number=${BASH_REMATCH[2]}
    socket="/proc/self/fd/$outer_tmp/.X11-unix/X$number"
    [ -S "$socket" ] || fail "no X socket /tmp/.X11-unix/X$number"
    mkdir -m 1777 /tmp/.X11-unix
    : >"/tmp/.X11-unix/X$number"
    # --no-canonicalize: resolved to a path, the descriptor would lead into the new /tmp.
    mount --no-canonicalize --bind "$socket" "/tmp/.X11-unix/X$number" || fail "cannot carry in the X socket"
    cookie=${XAUTHORITY:-$outer_home/.Xauthority}
    case $cookie in /tmp/*) cookie="/proc/self/fd/$outer_tmp/${cookie#/tmp/}" ;; esac
    if [ -r "$cookie" ]; then
      cp "$cookie" "$own/Xauthority"
      export XAUTHORITY="$own/Xauthority"
    else
      unset XAUTHORITY
    fi
    export DISPLAY=":$number${BASH_REMATCH[3]}"
    ;;
esac
exec {outer_tmp}<&-

trap - ERR
set +e
if [ "$display" != none ] || [ "$keyring" = 1 ]; then
  # GTK with a display and no bus would start one of its own that outlives the command.
  [ "$display" = none ] || export NO_AT_BRIDGE=1
  SANDBOX_STAGE=bus dbus-run-session -- "$BASH" "$self" "${args[@]}"
else
  "$@"
fi
status=$?
set -e
exit "$status"
