# Helpers for scripts that start processes of their own and must leave none
# behind however they end (sourced, not run).
#
# A script runs its main command with run_command (in the background, so that
# a signal to the script is handled at once, not after the command ends) and
# ends every process it started in its EXIT trap with stop_process.

# Ends process $1 (a child of this shell): SIGTERM, then SIGKILL when it is
# still there after about $2 seconds (default 5). Does nothing for "".
stop_process() {
  local pid="$1" grace="${2:-5}" tenths
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    tenths=$((grace * 10))
    while [ "$tenths" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
      sleep 0.1
      tenths=$((tenths - 1))
    done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  wait "$pid" 2>/dev/null || true
}

# Runs "$@" in the background on this shell's standard input, as a foreground
# command would (Ctrl-C reaches it: a background command of a script would
# ignore it), sets command_pid, waits for it and sets command_status to its
# exit status. A signal that the script traps ends the wait at once.
run_command() {
  ( trap - INT QUIT; exec "$@" ) <&0 &
  command_pid=$!
  command_status=0
  wait "$command_pid" || command_status=$?
  command_pid=""
}
