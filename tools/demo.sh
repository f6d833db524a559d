#!/usr/bin/env bash
# The demo: a whole device update on the built-in defaults. It starts the local update server with
# the sample release of model KX505T, makes a simulated Tovalo drive in a Wine prefix of its own
# (build/demo), and runs "tovalo update" on it, showing the device's files before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tovalo

demo="$root/build/demo"
device="$demo/device"
export TOVALO_BUILD_DIR="$demo"
. tools/wine/env.sh
tovalo() { "$WINE64" "$root/build/windows/cli/tovalo.exe" "$@"; }
heading() { printf '\n=== %s\n' "$*"; }
show_device() {
  (cd "$device" && find . -type f -printf '%-28P %10s bytes  ' -exec md5sum {} \; | awk '{print $1, $2, $3, $4}' | sort)
  [ -n "$(ls -A "$device")" ] || echo "(empty)"
}
cleanup() {
  tools/update_server/stop.sh "$demo/server" >/dev/null 2>&1 || true
  tools/make-tovalo-drive.sh "$demo" --remove T >/dev/null 2>&1 || true
  tools/wine/prefix-stop.sh "$demo"
}
trap cleanup EXIT

heading "Starting the local update server with the sample release"
rm -rf "$device" && mkdir -p "$device"
tools/wine/prefix-start.sh "$demo"
tools/update_server/start.sh "$demo/server"
url=$(cat "$demo/server/url.txt")
for value in VersionServer ContentServer; do
  "$WINE64" reg add 'HKLM\Software\Brenmark\TovaloQuickport\Servers' /v "$value" /d "$url" /f >/dev/null 2>&1
done

heading "Plugging in a Tovalo KX505 Turbo running software 1.2.2 as drive T:"
# An outdated course database and an old software image are already on the device.
mkdir -p "$device/GOLF" "$device/SYSTEM"
head -c 1000 /dev/zero >"$device/GOLF/GCMASTER.DAT"
head -c 2000 /dev/zero >"$device/SYSTEM/KX505T.BIN"
tools/make-tovalo-drive.sh "$demo" T "$device" \
  '\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'
tovalo devices

heading "The device before the update"
show_device

heading "tovalo check T:"
tovalo check T:

heading "tovalo update T:"
tovalo update T:

heading "The device after the update"
show_device

heading "The Tovalo restarts, applies the update and comes back reporting software 1.2.3"
tools/make-tovalo-drive.sh "$demo" T "$device" \
  '\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_123&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'
tovalo check T:
