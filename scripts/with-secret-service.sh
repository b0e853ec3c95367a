#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus that has a Secret Service
# (gnome-keyring) with an unlocked login keyring, in a throw-away home, so that
# tests never touch a real keyring. Exports QX_PRIVATE_SECRET_SERVICE=1, which
# tells the keychain tests that they may store items.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec dbus-run-session -- "$0" --inside "$@"
fi
shift
keyring_home=$(mktemp -d)
# The daemon leaves by itself when the private bus closes.
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Start the daemon with the login keyring unlocked by a throw-away password
# (the keyring is created on first use); it prints its environment.
eval "$(printf 'test\n' | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL="${GNOME_KEYRING_CONTROL:-}"

# Wait (briefly) until the Secret Service owns its name on the bus.
for _ in $(seq 1 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

export QX_PRIVATE_SECRET_SERVICE=1
"$@"
