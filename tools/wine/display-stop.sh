#!/usr/bin/env bash
# Stops what display-start.sh started for STATE_DIR: the prefix's wineserver and the X display.
#   display-stop.sh STATE_DIR
set -uo pipefail
state="${1:?usage: display-stop.sh STATE_DIR}"
[ -d "$state" ] || exit 0
if [ -f "$state/wineprefix/system.reg" ]; then
  WINEPREFIX="$state/wineprefix" wineserver -k 2>/dev/null
fi
if [ -f "$state/xvfb.pid" ]; then
  pid=$(cat "$state/xvfb.pid")
  if kill -0 "$pid" 2>/dev/null && grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
fi
rm -f "$state/xvfb.pid" "$state/display" "$state/display.number"
exit 0
