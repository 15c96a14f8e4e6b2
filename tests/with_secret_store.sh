#!/usr/bin/env bash
# Runs a command on a private D-Bus session with an unlocked GNOME Keyring (a desktop secret
# store), in a fresh home folder, so that no keyring of the user is ever touched.
set -u
if [ -z "${ZV_PRIVATE_SECRET_SESSION:-}" ]; then
  export ZV_PRIVATE_SECRET_SESSION=1
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
fi
home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
printf 'zv-test-keyring' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
# Hang guard only: the keyring takes its name within a moment.
for _ in $(seq 1 300); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
"$@"
status=$?
kill "$keyring" 2>/dev/null
wait "$keyring" 2>/dev/null
rm -rf "$home"
exit $status
