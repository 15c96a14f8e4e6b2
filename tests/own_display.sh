#!/usr/bin/env bash
# Runs a command on an X server of its own (1600x1000, as the test run's) and with a runtime
# folder of its own (window messages, named mutexes and events), so that tests that show windows
# never meet each other's windows, focus, clipboard, window manager or accounts and can run side
# by side. Xvfb picks a free display number itself (-displayfd): no race between runs.
set -u
dir=$(mktemp -d -t zv-screen-XXXXXX)
mkdir -m 700 "$dir/run"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>"$dir/display" 2>/dev/null &
server=$!
end_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'end_server; exit 143' TERM INT
# Hang guard only: the number is written once the server takes connections.
for _ in $(seq 1 1500); do
  [ "$(wc -l <"$dir/display")" -ge 1 ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.02
done
number=$(head -n 1 "$dir/display" 2>/dev/null)
if [ -z "$number" ]; then
  echo "own_display: Xvfb did not start" >&2
  end_server
  exit 1
fi
DISPLAY=":$number" ZV_RUNTIME_DIR="$dir/run" "$@"
status=$?
end_server
exit $status
