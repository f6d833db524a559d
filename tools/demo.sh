#!/usr/bin/env bash
# The demo: a whole device update on the built-in defaults. It starts the local update server with
# the sample release of model KX505T and plugs a simulated Tovalo (drive T:) that runs an old
# software version and holds an outdated course database into a Wine prefix of its own
# (build/demo/display). TovaloHub brings it up to date from its window, on the user's display when
# there is a usable one, otherwise on a private Xvfb, saving a screenshot of each state in
# build/demo/screenshots. Then "tovalo update" does the same on the console, showing the device's
# files before and after, and the run history that both runs left.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tovalo TovaloHub hub_driver

demo="$root/build/demo"
state="$demo/display"  # the X display's state and the prefix, $state/wineprefix
device="$demo/device"
shots="$demo/screenshots"
identity_122='\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'
identity_123='\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_123&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'
# The outdated master course database has the current size, so the check reads its digest: large
# enough that the check lasts a moment on screen.
master_bytes=$((96 << 20))
database_bytes=$((8 << 20))

heading() { printf '\n=== %s\n' "$*"; }
windows_path() { local path="Z:$1"; echo "${path//\//\\}"; }
cleanup() {
  tools/update_server/stop.sh "$demo/server" >/dev/null 2>&1 || true
  if [ -s "$state/display" ]; then
    tools/wine/with-display.sh "$state" tools/make-tovalo-drive.sh "$state" --remove T >/dev/null 2>&1 || true
  fi
  tools/wine/display-stop.sh "$state"
}
trap cleanup EXIT

heading "Starting the local update server with the sample release"
tools/update_server/start.sh "$demo/server" --master-size "$master_bytes" --database-size "$database_bytes"
url=$(cat "$demo/server/url.txt")

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  heading "TovaloHub's window opens on your display $DISPLAY"
  tools/wine/display-start.sh "$state" "$DISPLAY"
else
  heading "No usable display: TovaloHub's window opens on a private Xvfb"
  tools/wine/display-start.sh "$state"
fi
export TOVALO_BUILD_DIR="$state"
export DISPLAY="$(cat "$state/display")"
. tools/wine/env.sh
wine() { "$WINE64" "$@"; }
tovalo() { wine "$root/build/windows/cli/tovalo.exe" "$@"; }
for value in VersionServer ContentServer; do
  wine reg add 'HKLM\Software\Brenmark\TovaloQuickport\Servers' /v "$value" /d "$url" /f >/dev/null 2>&1
done
# A run an earlier demo left unfinished would make this one format the device first.
wine reg delete 'HKCU\Software\Brenmark\TovaloQuickport\UnfinishedRuns' /f >/dev/null 2>&1 || true

show_device() {
  (cd "$device" && find . -type f -printf '%-28P %10s bytes  ' -exec md5sum {} \; | awk '{print $1, $2, $3, $4}' | sort)
  [ -n "$(ls -A "$device")" ] || echo "(empty)"
}
# An outdated course database of the current size and an old software image.
outdated_device() {
  rm -rf "$device" && mkdir -p "$device/GOLF" "$device/SYSTEM"
  head -c "$master_bytes" /dev/zero >"$device/GOLF/GCMASTER.DAT"
  head -c 2000 /dev/zero >"$device/SYSTEM/KX505T.BIN"
}

heading "A Tovalo KX505 Turbo running software 1.2.2 as drive T:"
outdated_device
tools/make-tovalo-drive.sh "$state" T "$device" "$identity_122"
show_device

heading "TovaloHub: the update from its window"
rm -rf "$shots"
wine "$root/build/windows/tools/hub_driver.exe" "$(windows_path "$root/build/windows/hub/TovaloHub.exe")" T: \
    "$identity_122" "$(windows_path "$shots")"

heading "The device after TovaloHub's update"
show_device

heading "The console path: the same outdated Tovalo, plugged in again"
outdated_device
tools/make-tovalo-drive.sh "$state" T "$device" "$identity_122"
tovalo devices

heading "tovalo check T:"
tovalo check T:

heading "tovalo update T:"
tovalo update T:

heading "The device after the update"
show_device

heading "The Tovalo restarts, applies the update and comes back reporting software 1.2.3"
tools/make-tovalo-drive.sh "$state" T "$device" "$identity_123"
tovalo check T:

heading "tovalo history T: --limit 2: the two runs, TovaloHub's and tovalo's, newest first"
tovalo history T: --limit 2

heading "Screenshots of TovaloHub's window"
ls -1 "$shots"/*.png
