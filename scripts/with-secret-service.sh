#!/usr/bin/env bash
# with-secret-service.sh [--keyring DIR] [--log FILE] [--report FILE] COMMAND [ARG]...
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
# The bus's socket and the keyring daemon's runtime folder are kept in a new
# folder in $TMPDIR (or in /tmp when a socket's path there would be too long),
# removed when the script ends. The bus's and the keyring daemon's messages go
# to the file --log names (appended), else to that folder.
#
# The bus and the keyring daemon end with COMMAND, and with this script however
# it ends (end of COMMAND, SIGINT, SIGTERM, SIGHUP; a SIGKILL ends them and
# COMMAND through the kernel's parent-death signal). When the bus or the
# keyring daemon ends while COMMAND runs, the script says so, ends COMMAND and
# exits with the daemon's status (1 when that is 0). With --report FILE, it
# also writes there which process ended first on its own, when that was the
# bus, the keyring daemon, or COMMAND with a status other than 0: one line,
# "bus", "keyring" or "command", its pid and its exit status (128 + N for
# signal N).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/processes.sh"

keyring=""
log=""
report=""
while [ $# -ge 1 ]; do
  case "$1" in
    --keyring | --log | --report)
      [ $# -ge 3 ] || { echo "with-secret-service.sh: $1 needs a path and a command" >&2; exit 2; }
      case "$1" in
        --keyring) keyring="$2" ;;
        --log) log="$2" ;;
        --report) report="$2" ;;
      esac
      shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: with-secret-service.sh [--keyring DIR] [--log FILE] [--report FILE] COMMAND [ARG]..." >&2; exit 2; }

# A socket's path has room for 107 bytes; the deepest one made here, the
# keyring daemon's tmp.XXXXXXXXXX/runtime/keyring/control, is 39 bytes below
# $TMPDIR.
tmp="${TMPDIR:-/tmp}"
if [ "$(LC_ALL=C; echo "${#tmp}")" -gt 68 ]; then tmp=/tmp; fi
run_dir=$(mktemp -d -p "$tmp")
bus_log="${log:-$run_dir/bus.log}"
keyring_log="${log:-$run_dir/keyring.log}"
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
  --print-address=1 > "$run_dir/address" 2>> "$bus_log" < /dev/null &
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
  < "$secret_input" > "$run_dir/keyring.env" 2>> "$keyring_log" &
keyring_pid=$!
owns_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
if ! await 'owns_name || ! kill -0 "$keyring_pid" 2>/dev/null' || ! owns_name; then
  echo "with-secret-service.sh: the keyring daemon did not start: $(tail -n 1 "$keyring_log")" >&2
  # COMMAND runs all the same, without a Secret Service (or with one that
  # answers later); a daemon that has ended is not waited for below.
  if ! kill -0 "$keyring_pid" 2>/dev/null; then
    wait "$keyring_pid" 2>/dev/null || true
    keyring_pid=""
  fi
fi

# ---- the command -------------------------------------------------------------------
if [ -z "$keyring" ]; then
  export XDG_DATA_HOME="$keyring_data" XDG_RUNTIME_DIR="$runtime" QX_PRIVATE_SECRET_SERVICE=1
fi
start_command "$@"
# shellcheck disable=SC2086  # keyring_pid is empty when the daemon did not start
await_first "$command_pid" "$bus_pid" $keyring_pid
case "$ended_pid" in
  "$command_pid") command_pid=""; who=command ;;
  "$bus_pid") bus_pid=""; who=bus ;;
  *) keyring_pid=""; who=keyring ;;
esac
# The bus's end ends the keyring daemon, and COMMAND's connection to the bus,
# at once: when either of them ends first by surprise and the bus has ended
# too (or does so within a second), the bus is what ended.
if [ "$who" = keyring ] || { [ "$who" = command ] && [ "$ended_status" -ne 0 ]; }; then
  for _ in $(seq 1 10); do
    state=$(sed 's/.*) //' "/proc/$bus_pid/stat" 2>/dev/null | cut -d ' ' -f 1) || true
    if [ -z "$state" ] || [ "$state" = Z ]; then
      who=bus
      ended_pid="$bus_pid"
      ended_status=0
      wait "$bus_pid" 2>/dev/null || ended_status=$?
      bus_pid=""
      break
    fi
    sleep 0.1
  done
fi
case "$who" in
  bus) what="the D-Bus session bus (dbus-daemon"; what_log="$bus_log" ;;
  keyring) what="the keyring daemon (gnome-keyring-daemon"; what_log="$keyring_log" ;;
esac
if [ -n "$report" ] && { [ "$who" != command ] || [ "$ended_status" -ne 0 ]; }; then
  echo "$who $ended_pid $ended_status" > "$report"
fi
if [ "$who" = command ]; then exit "$ended_status"; fi
echo "with-secret-service.sh: $what, process $ended_pid) $(ended_how "$ended_status") while the command ran; its log is $what_log; the command is ended" >&2
exit "$(( ended_status == 0 ? 1 : ended_status ))"
