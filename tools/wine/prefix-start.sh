#!/usr/bin/env bash
# Makes the build's private prefix (once), switches it to the null graphics driver and starts a
# persistent wineserver so that each program starts in a fraction of a second.
set -euo pipefail
# Everything started here outlives this script (wineserver, Wine's services): keep them off the
# caller's pipes, or ctest would wait for them.
mkdir -p "${1:?usage: prefix-start.sh BUILD_DIR}"
exec </dev/null >"$1/wine-start.log" 2>&1
export TOVALO_BUILD_DIR="${1:?usage: prefix-start.sh BUILD_DIR}"
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i || true
  # The null driver before the first persistent wineserver starts: a desktop made earlier keeps
  # the driver it was made with, and windows of a fresh prefix would fail.
  "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f || true
  wineserver -w
fi
# wineboot links the user folders (Documents, Desktop, Downloads, ...) to the host user's home:
# whatever a program saved there would land outside the prefix and outlive it. Real folders
# instead, checked on every start since a prefix update may bring the links back.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm -f "$link"
    mkdir -p "$link"
  fi
done
wineserver -p || true  # already running from an earlier run is fine
"$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
start_wine_desktop
# The windows' font "굴림" (Gulim) is not on this machine: Wine would fall back to a font without
# Japanese or Korean glyphs. A Debian CJK font that has both stands in for it.
"$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '굴림' /d 'Noto Sans CJK KR' /f
