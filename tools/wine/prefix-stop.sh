#!/usr/bin/env bash
# Stops the persistent wineserver of the build's private prefix.
set -uo pipefail
export TOVALO_BUILD_DIR="${1:?usage: prefix-stop.sh BUILD_DIR}"
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
wineserver -k 2>/dev/null
exit 0
