#!/usr/bin/env bash
# Starts a private X display (Xvfb) and a Wine prefix of its own that draws on it with Wine's X11
# driver, for tests that need what the null driver lacks (the notification area).
#   display-start.sh STATE_DIR [DISPLAY]
# With DISPLAY (for example the user's ":0") the prefix draws there and no Xvfb is started.
# Writes the display's name to STATE_DIR/display; the prefix is STATE_DIR/wineprefix.
# Commands run there through tools/wine/with-display.sh.
set -euo pipefail

state="${1:?usage: display-start.sh STATE_DIR [DISPLAY]}"
given_display="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$state"
state="$(cd "$state" && pwd)"
"$here/display-stop.sh" "$state"
rm -f "$state/display"

if [ -n "$given_display" ]; then
  echo "$given_display" >"$state/display"
else
  # -displayfd picks a free display number, so test runs of several build folders never collide.
  # Off the caller's pipes, or ctest would wait for the server.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display.number" \
      </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/display.number" ] && break
    sleep 0.1
  done
  [ -s "$state/display.number" ] || { echo "Xvfb did not start; see $state/xvfb.log" >&2; exit 1; }
  echo ":$(tr -d '[:space:]' <"$state/display.number")" >"$state/display"
fi

export WINEPREFIX="$state/wineprefix" DISPLAY="$(cat "$state/display")"
"$here/prefix-start.sh" "$state"
export TOVALO_BUILD_DIR="$state"
. "$here/env.sh"
# The null driver that prefix-start.sh chooses has no notification area: use the default (X11).
"$WINE64" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f </dev/null >>"$state/wine-start.log" 2>&1 || true
# Wine's desktop process (which holds the notification area) came up with the null driver: start afresh.
wineserver -k </dev/null >>"$state/wine-start.log" 2>&1 || true
wineserver -w </dev/null >>"$state/wine-start.log" 2>&1 || true
wineserver -p </dev/null >>"$state/wine-start.log" 2>&1 || true
start_wine_desktop
echo "display $DISPLAY, prefix $WINEPREFIX"
