#!/usr/bin/env bash
# Stops the update server that start.sh started for STATE_DIR.
# usage: stop.sh STATE_DIR
set -uo pipefail
state="${1:?usage: stop.sh STATE_DIR}"
[ -f "$state/pid" ] || exit 0
pid=$(cat "$state/pid")
if kill -0 "$pid" 2>/dev/null && grep -q tovalo-update-server "/proc/$pid/cmdline" 2>/dev/null; then
  kill "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
fi
rm -f "$state/pid" "$state/url.txt"
exit 0
