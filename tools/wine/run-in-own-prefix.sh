#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh prefix of its own, made as prefix-start.sh makes the
# build's prefix, for tests that change machine-wide state such as HKLM keys, Program Files or the
# Start menu. The prefix is made anew on every run and its wineserver is stopped at the end.
# Usage: run-in-own-prefix.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
prefix="${1:?usage: run-in-own-prefix.sh PREFIX PROGRAM [ARGUMENTS...]}"
shift
here="$(dirname "${BASH_SOURCE[0]}")"
export TOVALO_BUILD_DIR="${TOVALO_BUILD_DIR:-$(dirname "$prefix")}"
export WINEPREFIX="$prefix"
. "$here/env.sh"

rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
# Its start log goes beside the prefix.
"$here/prefix-start.sh" "$(dirname "$prefix")"
"$WINE64" "$@"
