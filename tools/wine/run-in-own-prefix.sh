#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh prefix of its own (null graphics driver, user
# folders that are real folders inside the prefix), for tests that change machine-wide state such
# as HKLM keys, Program Files or the Start menu. The prefix is made anew on every run and its
# wineserver is stopped at the end. Usage: run-in-own-prefix.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
prefix="${1:?usage: run-in-own-prefix.sh PREFIX PROGRAM [ARGUMENTS...]}"
shift
export TOVALO_BUILD_DIR="${TOVALO_BUILD_DIR:-$(dirname "$prefix")}"
export WINEPREFIX="$prefix"
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
"$WINE64" wineboot -i </dev/null >/dev/null 2>&1 || true
# Before the persistent server: a desktop started before the switch keeps its old driver.
"$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
# wineboot links Documents, Desktop and the like to the host's home folder.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
wineserver -p
"$WINE64" "$@"
