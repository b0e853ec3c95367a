# Helpers for scripts that start processes of their own and must leave none
# behind however they end, and that keep private files (sourced, not run).
#
# A script runs its main command with start_command and await_first (in the
# background, so that a signal to the script is handled at once, not after the
# command ends, and so that it learns when a helper process of its own ends
# first) and ends every process it started in its EXIT trap with stop_process.
# Every process it starts is started with exec_tied, so that it ends even when
# the script is killed outright and its EXIT trap never runs.

# True when process $1 (a child of this shell) has ended: it is gone, or a
# zombie that the shell has not reaped yet. Reads /proc with builtins only:
# no process is started, so that no child is reaped behind the caller's back.
process_ended() {
  local stat
  { IFS= read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

# Ends process $1 (a child of this shell): SIGTERM, then SIGKILL when it is
# still there after about $2 seconds (default 5). Does nothing for "", and
# only collects the status of a process that has ended already.
stop_process() {
  local pid="$1" grace="${2:-5}" tenths
  [ -n "$pid" ] || return 0
  if ! process_ended "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    tenths=$((grace * 10))
    while [ "$tenths" -gt 0 ] && ! process_ended "$pid"; do
      sleep 0.1
      tenths=$((tenths - 1))
    done
    if ! process_ended "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  wait "$pid" 2>/dev/null || true
}

# In a subshell of the script (`exec_tied COMMAND... &`, or inside `( )`):
# replaces the subshell with "$@", tied to the script's shell: the kernel kills
# it (SIGKILL, a parent-death signal) when that shell ends, however it ends.
# When the shell has ended already by the time the signal is set, "$@" does
# not start. The signal is not passed on to what "$@" starts: each script
# ties what it starts itself.
exec_tied() {
  # shellcheck disable=SC2016  # expanded by sh, with its own $PPID
  exec setpriv --pdeathsig KILL -- /bin/sh -c '[ "$PPID" = "$0" ] && exec "$@"' "$$" "$@"
}

# Starts "$@" in the background on this shell's standard input, as a
# foreground command would (Ctrl-C reaches it: a background command of a
# script would ignore it), tied to this shell (exec_tied), and sets
# command_pid. The script then waits for it with await_first, so that a signal
# that the script traps ends the wait at once.
start_command() {
  ( trap - INT QUIT; exec_tied "$@" ) <&0 &
  command_pid=$!
}

# Waits until the first of the processes $@ (children of this shell that
# have not been waited for) ends, and sets ended_pid to it and ended_status
# to its exit status. One that has ended already, however long ago, counts:
# each is looked at before the wait (the shell's `wait -n` no longer sees a
# child that ended before a later one was started).
await_first() {
  local pid
  ended_pid=""
  ended_status=0
  while :; do
    for pid in "$@"; do
      if process_ended "$pid"; then
        ended_pid="$pid"
        wait "$pid" 2>/dev/null || ended_status=$?
        return 0
      fi
    done
    # (The shell's own notice of a process that a signal killed is not
    # wanted: the script says what ended in its own words.)
    wait -n -p ended_pid "$@" 2>/dev/null || ended_status=$?
    if [ -n "$ended_pid" ]; then return 0; fi
    ended_status=0
  done
}

# How a process ended, in words, from its exit status $1 as the shell gives
# it (128 + N for signal N).
ended_how() {
  local status="$1" signal
  if [ "$status" -gt 128 ] && signal=$(kill -l "$((status - 128))" 2>/dev/null); then
    echo "was killed by signal $((status - 128)) (SIG$signal)"
  else
    echo "exited with status $status"
  fi
}

# Why $1 cannot keep private data of the user's, or nothing when it can or is
# not there. It must be a folder ($2 "folder") or a regular file ($2 "file")
# of this user, and others must have none of the mode bits $3 (022: nobody
# else writes there; 077: nobody else reads it either). A symbolic link is
# refused, since what is written or read there would go wherever the link
# points, unless $4 is "follow" (the link's target is checked then).
private_problem() {
  local path="$1" kind="$2" others="$3" mode
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then return 0; fi
  if [ "${4:-}" != follow ] && [ -L "$path" ]; then echo "\"$path\" is a symbolic link"; return 0; fi
  if [ "$kind" = folder ] && [ ! -d "$path" ]; then echo "\"$path\" is not a folder"; return 0; fi
  if [ "$kind" = file ] && [ ! -f "$path" ]; then echo "\"$path\" is not a regular file"; return 0; fi
  if [ ! -O "$path" ]; then
    echo "\"$path\" belongs to another user (uid $(stat -L -c %u -- "$path"))"
    return 0
  fi
  mode=$(stat -L -c %a -- "$path")
  if (( 8#$mode & 8#$others & 8#022 )); then
    printf '"%s" can be written by other users (mode %04o)\n' "$path" "$((8#$mode))"
  elif (( 8#$mode & 8#$others )); then
    printf '"%s" can be read by other users (mode %04o)\n' "$path" "$((8#$mode))"
  fi
}

# Has the script's function $1 (its clean-up, which ends with `exit`) run
# however the script ends: at its exit, with the exit status as $?, and on
# SIGHUP, SIGINT, SIGQUIT and SIGTERM, with 128 + N as its argument. Each
# handler first ignores all four: a hang-up reaches every process of the
# terminal, often twice, and a second signal must not cut a clean-up short.
# One that comes before that first step runs the clean-up again from its
# start, and that one runs to its end.
ends_with() {
  # shellcheck disable=SC2064  # the function's name, given now
  trap "$1" EXIT
  trap 'trap "" HUP INT QUIT TERM; '"$1"' 129' HUP
  trap 'trap "" HUP INT QUIT TERM; '"$1"' 130' INT
  trap 'trap "" HUP INT QUIT TERM; '"$1"' 131' QUIT
  trap 'trap "" HUP INT QUIT TERM; '"$1"' 143' TERM
}

# Escapes $1 for a D-Bus address: every byte but [-0-9A-Za-z_/.] as %XX.
# (What comes out holds nothing that XML or a shell would read specially.)
dbus_escape() {
  local LC_ALL=C text="$1" escaped="" char i
  for ((i = 0; i < ${#text}; i++)); do
    char=${text:i:1}
    case "$char" in
      [-0-9A-Za-z_/.]) escaped+=$char ;;
      *) printf -v char '%%%02x' "'$char"; escaped+=$char ;;
    esac
  done
  printf '%s' "$escaped"
}
