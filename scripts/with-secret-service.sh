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
# removed when the script ends; so is the home of the bus and the keyring
# daemon (HOME and the XDG folders, but the keyring's, point into it), so that
# neither writes anywhere else. Their messages go to the file --log names
# (appended), else to that folder. The bus starts no service (no activation):
# the Secret Service on it is the keyring daemon started here.
#
# The bus and the keyring daemon end with COMMAND, and with this script however
# it ends (end of COMMAND, SIGHUP, SIGINT, SIGQUIT, SIGTERM; a SIGKILL ends
# them and COMMAND through the kernel's parent-death signal). When the bus or
# the keyring daemon ends, from its start on, the script says so, ends
# COMMAND, and exits with the daemon's status (1 when that is 0). With
# --report FILE, it also writes there which process ended first on its own,
# when that was the bus, the keyring daemon, or COMMAND with a status other
# than 0: one line, "bus", "keyring" or "command", its pid and its exit status
# (128 + N for signal N).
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
bus_pid=""
keyring_pid=""
command_pid=""
run_dir=""
cleanup() {
  local status=${1:-$?}
  trap "" HUP INT QUIT TERM
  trap - EXIT
  stop_process "$command_pid"
  stop_process "$keyring_pid"
  stop_process "$bus_pid"
  if [ -n "$run_dir" ]; then rm -rf -- "$run_dir" || true; fi
  exit "$status"
}
ends_with cleanup
run_dir=$(mktemp -d -p "$tmp")
bus_log="${log:-$run_dir/bus.log}"
keyring_log="${log:-$run_dir/keyring.log}"

if [ -n "$keyring" ]; then
  for problem in "$(private_problem "$keyring" folder 022)" "$(private_problem "$keyring.secret" file 077)"; do
    if [ -n "$problem" ]; then
      echo "with-secret-service.sh: $problem; the keyring is kept only in a folder, and its secret in a file, of your own" >&2
      exit 1
    fi
  done
fi

# Says that daemon $1 ("bus" or "keyring", process $2) has ended, and when
# ($3), writes the report, and exits with its status ($4 when it has been
# waited for already; 1 when that is 0). The
# bus's end ends the keyring daemon at once: when the keyring daemon ended
# and the bus has ended too (or does so within a second), the bus is what
# ended.
daemon_ended() {
  local who="$1" pid="$2" status="${4:-}" what what_log _
  if [ "$who" = keyring ] && [ -n "$bus_pid" ]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      if process_ended "$bus_pid"; then who=bus; pid="$bus_pid"; status=""; break; fi
      sleep 0.1
    done
  fi
  if [ -z "$status" ]; then
    status=0
    wait "$pid" 2>/dev/null || status=$?
  fi
  case "$who" in
    bus) bus_pid=""; what="the D-Bus session bus (dbus-daemon"; what_log="$bus_log" ;;
    *) keyring_pid=""; what="the keyring daemon (gnome-keyring-daemon"; what_log="$keyring_log" ;;
  esac
  if [ -n "$report" ]; then echo "$who $pid $status" > "$report"; fi
  echo "with-secret-service.sh: $what, process $pid) $(ended_how "$status") $3; its log is $what_log" >&2
  exit "$(( status == 0 ? 1 : status ))"
}

# Waits until `$1` holds, at most $2 tries 0.05 s apart, while the daemons
# started so far run: one that ends meanwhile ends the script ($3 says what
# the script was waiting for). False when it never held.
await() {
  local tries="$2"
  while [ "$tries" -gt 0 ]; do
    if eval "$1"; then return 0; fi
    if [ -n "$bus_pid" ] && process_ended "$bus_pid"; then daemon_ended bus "$bus_pid" "$3"; fi
    if [ -n "$keyring_pid" ] && process_ended "$keyring_pid"; then daemon_ended keyring "$keyring_pid" "$3"; fi
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}

# The home of the bus and the keyring daemon, and the XDG folders they may
# write to (but the keyring's): whatever they write there (a cache, a
# setting) goes with it.
daemon_home="$run_dir/home"
mkdir -p "$daemon_home"
daemon_env=(env HOME="$daemon_home" XDG_CONFIG_HOME="$daemon_home/.config" XDG_CACHE_HOME="$daemon_home/.cache"
            XDG_STATE_HOME="$daemon_home/.local/state" XDG_DATA_HOME="$daemon_home/.local/share")

# ---- the bus -------------------------------------------------------------------
# A session bus that starts no service (it has no service folders: the
# system's keyring daemon, among others, is never activated on it). Its
# address is escaped as D-Bus addresses are, which leaves nothing that XML
# reads specially.
{
  echo '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
  echo ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">'
  echo '<busconfig>'
  echo '  <type>session</type>'
  echo '  <keep_umask/>'
  echo "  <listen>unix:path=$(dbus_escape "$run_dir/bus")</listen>"
  echo '  <auth>EXTERNAL</auth>'
  echo '  <policy context="default">'
  echo '    <allow send_destination="*" eavesdrop="true"/>'
  echo '    <allow eavesdrop="true"/>'
  echo '    <allow own="*"/>'
  echo '  </policy>'
  echo '</busconfig>'
} > "$run_dir/bus.conf"
exec_tied "${daemon_env[@]}" dbus-daemon --config-file="$run_dir/bus.conf" --nofork --nopidfile \
  --print-address=1 > "$run_dir/address" 2>> "$bus_log" < /dev/null &
bus_pid=$!
if ! await '[ -s "$run_dir/address" ]' 1200 "before it listened"; then
  echo "with-secret-service.sh: the D-Bus session bus (dbus-daemon, process $bus_pid) did not listen within a minute; its log is $bus_log" >&2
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
    rm -rf -- "$keyring"
    secret_new=$(mktemp "$secret_file.XXXXXX")
    head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$secret_new"
    mv -f -- "$secret_new" "$secret_file"
  fi
  mkdir -p -- "$keyring"
  chmod 700 -- "$keyring"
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
exec_tied "${daemon_env[@]}" XDG_DATA_HOME="$keyring_data" XDG_RUNTIME_DIR="$runtime" \
  gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$runtime/keyring" \
  < "$secret_input" > "$run_dir/keyring.env" 2>> "$keyring_log" &
keyring_pid=$!
owns_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
if ! await owns_name 1200 "before it took its name on the bus"; then
  echo "with-secret-service.sh: the keyring daemon (gnome-keyring-daemon, process $keyring_pid) did not take its name on the bus within a minute; its log is $keyring_log" >&2
  exit 1
fi

# ---- the command -------------------------------------------------------------------
if [ -z "$keyring" ]; then
  export XDG_DATA_HOME="$keyring_data" XDG_RUNTIME_DIR="$runtime" QX_PRIVATE_SECRET_SERVICE=1
fi
start_command "$@"
await_first "$command_pid" "$bus_pid" "$keyring_pid"
case "$ended_pid" in
  "$bus_pid") daemon_ended bus "$bus_pid" "while the command ran; the command is ended" "$ended_status" ;;
  "$keyring_pid") daemon_ended keyring "$keyring_pid" "while the command ran; the command is ended" "$ended_status" ;;
esac
command_pid=""
# The bus's end ends COMMAND's connection to it: when COMMAND ended with a
# status other than 0 and the bus has ended too (or does so within a second),
# the bus is what ended.
if [ "$ended_status" -ne 0 ]; then
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if process_ended "$bus_pid"; then daemon_ended bus "$bus_pid" "while the command ran; the command is ended"; fi
    sleep 0.1
  done
  if [ -n "$report" ]; then echo "command $ended_pid $ended_status" > "$report"; fi
fi
exit "$ended_status"
