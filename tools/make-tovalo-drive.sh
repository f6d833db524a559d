#!/usr/bin/env bash
# Makes (or removes) a simulated Tovalo drive in a build's private Wine prefix.
#
#   make-tovalo-drive.sh BUILD_DIR LETTER FOLDER [IDENTITY]
#       Drive LETTER (for example T) becomes a removable drive showing FOLDER (created if missing).
#       IDENTITY is the text of its HKLM\SYSTEM\MountedDevices value "\DosDevices\LETTER:", the
#       USB storage identity Windows records for a USB drive, for example
#         '\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_123&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'
#       Without IDENTITY (or with "") the drive is a plain removable drive, like a card reader.
#   make-tovalo-drive.sh BUILD_DIR --cdrom LETTER FOLDER
#       Drive LETTER becomes a CD drive showing FOLDER.
#   make-tovalo-drive.sh BUILD_DIR --remove LETTER...
#       Removes those simulated drives.
#
# Wine decides a drive's type only when its wineserver starts, and its mount manager rewrites
# every MountedDevices value then. So each call restarts the prefix's wineserver (persistent, as
# tools/wine/prefix-start.sh leaves it) and writes the identities of all simulated drives again
# afterwards; keep that wineserver running for as long as the identities are needed. Programs
# running in the prefix during a call lose their wineserver: run nothing else meanwhile.
set -euo pipefail

usage() {
  sed -n '2,13p' "$0" >&2
  exit 2
}
[ $# -ge 2 ] || usage
mkdir -p "$1"
export TOVALO_BUILD_DIR="$(cd "$1" && pwd)"
shift
. "$(dirname "${BASH_SOURCE[0]}")/wine/env.sh"

# One file per simulated drive, named by its letter, holding its identity ("" for none).
records="$WINEPREFIX/tovalo-drives"
log="$TOVALO_BUILD_DIR/tovalo-drive.log"
drives_key='HKLM\Software\Wine\Drives'
mounted_key='HKLM\SYSTEM\MountedDevices'

# Wine's programs and services outlive their caller: keep them off the caller's pipes.
wine_quiet() { "$WINE64" "$@" </dev/null >>"$log" 2>&1; }

drive_letter() {
  local letter="${1%:}"
  [[ "$letter" =~ ^[A-Za-z]$ ]] || { echo "not a drive letter: $1" >&2; exit 2; }
  echo "${letter,,}"
}

utf16_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }

restart_wineserver() {
  wineserver -k </dev/null >>"$log" 2>&1 || true
  wineserver -w </dev/null >>"$log" 2>&1 || true
  wineserver -p </dev/null >>"$log" 2>&1 || true
  # The first program boots the prefix's services, the mount manager among them.
  wine_quiet reg query "$drives_key" || true
  start_wine_desktop </dev/null >>"$log" 2>&1
}

# Waits until the mount manager has written its own value for the drive, then replaces it.
write_identity() {
  local letter="$1" identity="$2" value="\\DosDevices\\${1^^}:" tries=0
  until wine_quiet reg query "$mounted_key" /v "$value"; do
    tries=$((tries + 1))
    [ $tries -lt 30 ] || break
    sleep 0.5
  done
  if [ -n "$identity" ]; then
    wine_quiet reg add "$mounted_key" /v "$value" /t REG_BINARY /d "$(utf16_hex "$identity")" /f
  fi
}

mkdir -p "$WINEPREFIX" "$records"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$(dirname "${BASH_SOURCE[0]}")/wine/prefix-start.sh" "$TOVALO_BUILD_DIR"
fi
wineserver -p </dev/null >>"$log" 2>&1 || true

if [ "$1" = "--remove" ]; then
  shift
  for arg in "$@"; do
    letter=$(drive_letter "$arg")
    rm -f "$WINEPREFIX/dosdevices/$letter:" "$records/$letter"
    wine_quiet reg delete "$drives_key" /v "$letter:" /f || true
    wine_quiet reg delete "$mounted_key" /v "\\DosDevices\\${letter^^}:" /f || true
  done
else
  kind=floppy
  if [ "$1" = "--cdrom" ]; then
    kind=cdrom
    shift
  fi
  [ $# -ge 2 ] || usage
  letter=$(drive_letter "$1")
  folder="$2"
  identity="${3:-}"
  mkdir -p "$folder"
  ln -sfn "$(cd "$folder" && pwd)" "$WINEPREFIX/dosdevices/$letter:"
  # Wine's name for a removable drive is "floppy": GetDriveTypeW then answers DRIVE_REMOVABLE.
  wine_quiet reg add "$drives_key" /v "$letter:" /d "$kind" /f
  printf '%s' "$identity" >"$records/$letter"
fi

restart_wineserver
for record in "$records"/?; do
  [ -e "$record" ] || continue
  write_identity "$(basename "$record")" "$(cat "$record")"
done
