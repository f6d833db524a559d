#!/usr/bin/env bash
# Runs a command with the Wine prefix and the X display that display-start.sh made for STATE_DIR,
# for example a Windows program through tools/wine/run.sh, or tools/make-tovalo-drive.sh.
#   with-display.sh STATE_DIR COMMAND [ARGUMENTS...]
set -euo pipefail
state="${1:?usage: with-display.sh STATE_DIR COMMAND [ARGUMENTS...]}"
shift
[ -s "$state/display" ] || { echo "no display: run display-start.sh first" >&2; exit 1; }
state="$(cd "$state" && pwd)"
export WINEPREFIX="$state/wineprefix" DISPLAY="$(cat "$state/display")"
exec "$@"
