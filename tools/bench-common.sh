# Set-up shared by the benchmarks that run tovalo.exe against the local update server and a
# simulated Tovalo. Sourced by them after `set -euo pipefail`, from the repository's root.
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench).
root=$(pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"

# Configures the benchmarks' own Release build and builds the targets named.
bench_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$build" "$@" >/dev/null
}

bench_state=""
bench_letter=""
bench_scratch=()
bench_cleanup() {
  if [ -n "$bench_state" ]; then tools/update_server/stop.sh "$bench_state" >/dev/null 2>&1 || true; fi
  if [ -n "$bench_letter" ]; then
    tools/make-tovalo-drive.sh "$build" --remove "$bench_letter" >/dev/null 2>&1 || true
  fi
  tools/wine/prefix-stop.sh "$build" >/dev/null 2>&1 || true
  if [ ${#bench_scratch[@]} -gt 0 ]; then rm -rf "${bench_scratch[@]}"; fi
}

# bench_serve STATE [make_release.py options...]
# Starts the build's prefix and the local update server (state in STATE) with a fresh release,
# and points tovalo's servers at it. Sets url (the server's base URL) and info (the release's model
# information file). On exit everything it and bench_plug started is stopped and their files go.
bench_serve() {
  bench_state=$1
  shift
  export TOVALO_BUILD_DIR="$build"
  . tools/wine/env.sh
  trap bench_cleanup EXIT
  tools/wine/prefix-start.sh "$build"
  rm -rf "$bench_state/release"
  bench_scratch+=("$bench_state/release")
  tools/update_server/start.sh "$bench_state" "$@" >/dev/null
  url=$(cat "$bench_state/url.txt")
  local value
  for value in VersionServer ContentServer; do
    "$WINE64" reg add 'HKLM\Software\Brenmark\TovaloQuickport\Servers' /v "$value" /d "$url" /f >/dev/null 2>&1
  done
  info=$(find "$bench_state/release" -path '*/modelinfo/*_INFO.txt' | head -n 1)
}

# bench_plug LETTER FOLDER MODEL FIRMWARE
# Drive LETTER becomes a simulated Tovalo of MODEL running software FIRMWARE that shows FOLDER
# (created when missing, removed on exit).
bench_plug() {
  bench_letter=$1
  bench_scratch+=("$2")
  mkdir -p "$2"
  tools/make-tovalo-drive.sh "$build" "$1" "$2" \
    "\\??\\USBSTOR#Disk&Ven_${3}&Prod_GPS_${4}&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"
}
