#!/usr/bin/env bash
# with-secret-service.sh [--keyring DIR] COMMAND [ARG]...
#
# Runs COMMAND on a private D-Bus session bus that has a Secret Service
# (gnome-keyring) with an unlocked login keyring, and exits with its status.
#
# Without --keyring the keyring lives in a throw-away folder under a
# throw-away password, so that tests never touch a real keyring; the
# throw-away folder is COMMAND's XDG_DATA_HOME, and QX_PRIVATE_SECRET_SERVICE=1
# tells the keychain tests that they may store items.
#
# With --keyring DIR the keyring is kept in DIR (created with mode 0700) and
# unlocked by the secret in the file DIR.secret (mode 0600), made once from
# random bytes when the keyring is made, so that what was stored there is found
# again by the next run. A keyring whose secret file is gone can never be
# opened again: it is replaced by a new, empty one. Neither may be a symbolic
# link, nor another user's, nor open to others (the secret: to read either):
# the script refuses them (exit 1), since the secret would be taken from, or
# the keyring written to, wherever they lead.
#
# The bus and the keyring daemon end with COMMAND, and with this script however
# it ends (end of COMMAND, SIGINT, SIGTERM, SIGHUP; a SIGKILL ends them and
# COMMAND through the kernel's parent-death signal).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/processes.sh"

keyring=""
if [ "${1:-}" = "--keyring" ]; then
  [ $# -ge 3 ] || { echo "with-secret-service.sh: --keyring needs a folder and a command" >&2; exit 2; }
  keyring="$2"
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: with-secret-service.sh [--keyring DIR] COMMAND [ARG]..." >&2; exit 2; }

run_dir=$(mktemp -d)
bus_pid=""
keyring_pid=""
command_pid=""
cleanup() {
  local status=$?
  # Signals that come during the clean-up (a hang-up reaches every process
  # of the terminal) must not cut it short.
  trap "" INT TERM HUP
  trap - EXIT
  stop_process "$command_pid"
  stop_process "$keyring_pid"
  stop_process "$bus_pid"
  rm -rf "$run_dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ -n "$keyring" ]; then
  for problem in "$(private_problem "$keyring" folder 022)" "$(private_problem "$keyring.secret" file 077)"; do
    if [ -n "$problem" ]; then
      echo "with-secret-service.sh: $problem; the keyring is kept only in a folder, and its secret in a file, of your own" >&2
      exit 1
    fi
  done
fi

# Waits (briefly) until $1 holds; false when it never did.
await() {
  local _
  for _ in $(seq 1 100); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# ---- the bus -------------------------------------------------------------------
exec_tied dbus-daemon --session --nofork --nopidfile --address="unix:path=$run_dir/bus" \
  --print-address=1 > "$run_dir/address" 2> "$run_dir/bus.log" < /dev/null &
bus_pid=$!
if ! await '[ -s "$run_dir/address" ] || ! kill -0 "$bus_pid" 2>/dev/null' || [ ! -s "$run_dir/address" ]; then
  echo "with-secret-service.sh: the D-Bus session bus did not start" >&2
  exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$run_dir/address")
export DBUS_SESSION_BUS_ADDRESS

# ---- the keyring ----------------------------------------------------------------
if [ -n "$keyring" ]; then
  secret_file="$keyring.secret"
  if [ ! -s "$secret_file" ]; then
    # A keyring without its secret cannot be unlocked: start a new one. The
    # secret is written to a new file of its own, then put in place.
    rm -rf "$keyring"
    secret_new=$(mktemp "$secret_file.XXXXXX")
    head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$secret_new"
    mv -f "$secret_new" "$secret_file"
  fi
  mkdir -p "$keyring"
  chmod 700 "$keyring"
  keyring_data="$keyring"
  secret_input="$secret_file"
else
  keyring_data="$run_dir/data"
  mkdir -p "$keyring_data"
  printf 'test' > "$run_dir/password"
  secret_input="$run_dir/password"
fi
runtime="$run_dir/runtime"
mkdir -p "$runtime"
chmod 700 "$runtime"

# In the foreground (it stays this script's child); the login keyring, made
# on first use, is unlocked with the secret read from standard input.
exec_tied env XDG_DATA_HOME="$keyring_data" XDG_RUNTIME_DIR="$runtime" \
  gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$runtime/keyring" \
  < "$secret_input" > "$run_dir/keyring.env" 2> "$run_dir/keyring.log" &
keyring_pid=$!
owns_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
if ! await 'owns_name || ! kill -0 "$keyring_pid" 2>/dev/null' || ! owns_name; then
  echo "with-secret-service.sh: the keyring daemon did not start: $(tail -n 1 "$run_dir/keyring.log")" >&2
  # COMMAND runs all the same, without a Secret Service.
fi

# ---- the command -------------------------------------------------------------------
if [ -z "$keyring" ]; then
  export XDG_DATA_HOME="$keyring_data" XDG_RUNTIME_DIR="$runtime" QX_PRIVATE_SECRET_SERVICE=1
fi
run_command "$@"
exit "$command_status"
