#!/usr/bin/env bash
# Benchmark of continuing an interrupted package download: a package of at least 1 GiB from the
# local update server is downloaded whole; then, from an empty download folder, its download is
# killed at about half (the process ends abruptly once half the file is on disk) and run again.
# Prints the second run's bytes received over the network and its time against the whole
# download's (goal: at most 52 % of the bytes and 0.6x the time); the whole file's digest is
# checked every time, the kept part read back from disk included.
# usage: tools/bench-resume.sh [PACKAGE_MIB]   (default 1100, at least 1024)
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench); BENCH_ROUNDS the number of
# rounds (default 3): the machine is shared, so each figure is the median of the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
package_mib="${1:-1100}"
rounds="${BENCH_ROUNDS:-3}"
work="$build/bench-resume"
state="$work/server"
[ "$package_mib" -ge 1024 ] || { echo "the package must have at least 1024 MiB" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" bench_download_resume >/dev/null

cleanup() {
  tools/update_server/stop.sh "$state" >/dev/null 2>&1 || true
  tools/wine/prefix-stop.sh "$build" >/dev/null 2>&1 || true
  rm -rf "$work/download" "$state/release"
}
trap cleanup EXIT
tools/wine/prefix-start.sh "$build"
rm -rf "$state/release"
# The large package is the course database; the others are kept small.
tools/update_server/start.sh "$state" --database-size $((package_mib << 20)) --master-size 1048576 \
    --software-size 1024 >/dev/null
url=$(cat "$state/url.txt")
info=$(find "$state/release" -path '*/modelinfo/*_INFO.txt' | head -n 1)
release=$(dirname "$(dirname "$info")")          # .../<main>/<sub>
model=$(basename "$info" _INFO.txt)
IFS=, read -r _ _ name md5 directory size < <(tr -d '\r' <"$info" | grep -E '^1,1,' | head -n 1)
package_url="$url/${release#"$state/release/"}/$model/$directory$name"
served="$release/$model/$directory$name"
echo "package: $name, $size bytes ($((size >> 20)) MiB)"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
windows_path() { local path="Z:$1"; echo "${path//\//\\}"; }
local_file="$work/download/$name"
download() {
  TOVALO_BUILD_DIR="$build" tools/wine/run.sh "$build/bench/bench_download_resume.exe" \
      "$package_url" "$size" "$md5" "$(windows_path "$local_file")" "$@"
}
figure() { sed -n "s/^$1 \\([0-9.]*\\).*/\\1/p" "$2"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

whole_seconds=() resumed_seconds=() resumed_bytes=() kept_bytes=() whole_wall=() resumed_wall=()
whole_cpu=() resumed_cpu=() resumed_last=()
for round in $(seq "$rounds"); do
  echo "round $round of $rounds"
  rm -rf "$work/download" && mkdir -p "$work/download" && sync
  start=$(now)
  download >"$work/whole.log" 2>&1 || { cat "$work/whole.log"; echo "the whole download failed" >&2; exit 1; }
  whole_wall+=("$(calc "$(now) - $start")")
  cat "$work/whole.log"
  whole_seconds+=("$(figure 'download:' "$work/whole.log")")
  whole_cpu+=("$(figure 'processor time:' "$work/whole.log")")
  cmp -s "$served" "$local_file" || { echo "the downloaded file differs" >&2; exit 1; }

  rm -rf "$work/download" && mkdir -p "$work/download" && sync
  status=0
  download --kill-at $((size / 2)) >"$work/killed.log" 2>&1 || status=$?
  cat "$work/killed.log"
  [ "$status" -ne 0 ] && grep -q '^killed at' "$work/killed.log" || { echo "the download was not killed" >&2; exit 1; }
  [ -f "$local_file.resume" ] || { echo "no download record after the kill" >&2; exit 1; }
  echo "left by the kill: $(stat -c %s "$local_file") bytes and the record $(basename "$local_file.resume")"
  sync
  start=$(now)
  download >"$work/resumed.log" 2>&1 || { cat "$work/resumed.log"; echo "the resumed download failed" >&2; exit 1; }
  resumed_wall+=("$(calc "$(now) - $start")")
  cat "$work/resumed.log"
  resumed_seconds+=("$(figure 'download:' "$work/resumed.log")")
  resumed_cpu+=("$(figure 'processor time:' "$work/resumed.log")")
  resumed_last+=("$(figure 'last byte after:' "$work/resumed.log")")
  resumed_bytes+=("$(figure 'received over the network:' "$work/resumed.log")")
  kept_bytes+=("$(figure 'kept from before:' "$work/resumed.log")")
  cmp -s "$served" "$local_file" || { echo "the resumed file differs" >&2; exit 1; }
  [ ! -e "$local_file.resume" ] || { echo "the record outlived the complete download" >&2; exit 1; }
done

whole=$(median "${whole_seconds[@]}")
resumed=$(median "${resumed_seconds[@]}")
bytes=$(median "${resumed_bytes[@]}")
echo
echo "medians of $rounds rounds, one package of $((size >> 20)) MiB:"
printf 'whole download:                   %6.2f s (%.2f s with Wine start-up)\n' "$whole" "$(median "${whole_wall[@]}")"
printf 'after a kill at half, the rest:   %6.2f s (%.2f s with Wine start-up), %s of %s bytes kept\n' \
    "$resumed" "$(median "${resumed_wall[@]}")" "$(median "${kept_bytes[@]}")" "$size"
printf 'bytes received by the second run: %s (%.1f %% of the file; goal at most 52 %%)\n' \
    "$bytes" "$(calc "$bytes * 100 / $size")"
printf 'time of the second run:           %.2fx the whole download (goal at most 0.6x)\n' "$(calc "$resumed / $whole")"
printf 'the rest had arrived after:       %6.2f s (%.2fx); then the whole-file digest was completed\n' \
    "$(median "${resumed_last[@]}")" "$(calc "$(median "${resumed_last[@]}") / $whole")"
printf 'processor time (Windows process): %.2f s whole, %.2f s for the rest (%.2fx)\n' "$(median "${whole_cpu[@]}")" \
    "$(median "${resumed_cpu[@]}")" "$(calc "$(median "${resumed_cpu[@]}") / $(median "${whole_cpu[@]}")")"
echo "load average during the benchmark: $(cut -d' ' -f1-3 /proc/loadavg) (the machine is shared; times vary with it)"
