#!/usr/bin/env bash
# Peak memory of tovalo.exe's commands on the largest release a server may send: a model
# information file just under the 8 MiB reply cap that lists PACKAGES packages (default 120000).
# Prints the peak resident size of the Wine process of each command (the goal: under 150 MB each).
# usage: tools/bench-memory.sh [PACKAGES]
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
count="${1:-120000}"
work="$build/bench-memory"
state="$work/server"
device="$work/device"
letter=T
model=KX505T
firmware=123

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" tovalo >/dev/null

export TOVALO_BUILD_DIR="$build"
. tools/wine/env.sh
cleanup() {
  tools/update_server/stop.sh "$state" >/dev/null 2>&1 || true
  tools/make-tovalo-drive.sh "$build" --remove "$letter" >/dev/null 2>&1 || true
  tools/wine/prefix-stop.sh "$build" >/dev/null 2>&1 || true
  rm -rf "$device" "$state/release" "$work/download"
}
trap cleanup EXIT

tools/wine/prefix-start.sh "$build"
rm -rf "$state/release" "$device"
tools/update_server/start.sh "$state" --model "$model" --firmware "$firmware" >/dev/null
url=$(cat "$state/url.txt")
for value in VersionServer ContentServer; do
  "$WINE64" reg add 'HKLM\Software\Brenmark\TovaloQuickport\Servers' /v "$value" /d "$url" /f >/dev/null 2>&1
done
mkdir -p "$work/download"
"$WINE64" reg add 'HKLM\Software\Brenmark\TovaloQuickport\Config' /v DOWNPATH \
  /d "Z:${work//\//\\}\\download\\" /f >/dev/null 2>&1

# The release's model file replaced by one of $count database packages, none of them on the
# device, so every command handles every package.
info=$(find "$state/release" -path "*/modelinfo/${model}_INFO.txt" | head -n 1)
python3 - "$info" "$count" "$url" <<'EOF'
import sys
path, count, domain = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = ["TOVALO_MODEL_INFORMATION_START", "FIRMWAREVERSION=123", "DBVERSION=20240501", f"PKG_COUNT={count}"]
lines += [f"1,1,G{i:07d}.DAT,{i:032x},GOLF/,{100000 + i}" for i in range(count)]
lines += ["TOVALO_MODEL_INFORMATION_END", f"DOMAIN={domain}"]
with open(path, "w", newline="\r\n") as f:
    f.write("\n".join(lines) + "\n")
EOF
bytes=$(stat -c %s "$info")
[ "$bytes" -le $((8 << 20)) ] || { echo "the model file ($bytes bytes) is above the 8 MiB cap" >&2; exit 1; }
cp "$info" "$work/model.txt"
mkdir -p "$device"
tools/make-tovalo-drive.sh "$build" "$letter" "$device" \
  "\\??\\USBSTOR#Disk&Ven_${model}&Prod_GPS_${firmware}&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"
echo "model file: $count packages, $bytes bytes"

# Runs tovalo with these arguments and prints its peak resident size in MiB, read from /proc.
peak() {
  local pid hwm peak_kib=0
  "$WINE64" "$build/cli/tovalo.exe" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$hwm" ] && [ "$hwm" -gt "$peak_kib" ]; then peak_kib=$hwm; fi
    sleep 0.05
  done
  wait "$pid" || true
  awk "BEGIN { printf \"%.1f\", $peak_kib / 1024 }"
}

model_file="Z:${work//\//\\}\\model.txt"
printf '%-40s %10s\n' command 'peak MiB'
for command in "devices" "devices --json" "check $letter:" "check $letter: --json" \
               "lint-modelinfo $model_file" "lint-modelinfo $model_file --json" \
               "update $letter:" "update $letter: --json"; do
  # shellcheck disable=SC2086
  printf '%-40s %10s\n' "${command/$model_file/MODEL_FILE}" "$(peak $command)"
done
echo "(goal: under 150 MB for every command; update ends at its first package, which the server lacks)"
