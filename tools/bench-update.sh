#!/usr/bin/env bash
# Benchmark of a whole update run: the sample release (five packages, about 1.1 GiB by default)
# from the local update server onto a device folder, against the baseline of fetching the same
# files with curl and copying them with cp. Prints both wall times, their ratio and the run's peak
# memory.
# usage: tools/bench-update.sh [DATABASE_MIB]
#   DATABASE_MIB: size of each of the two large database packages (default 440; the other packages
#   are a quarter of it twice and 64 MiB of device software).
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench); BENCH_ROUNDS the number of
# rounds (default 3): the machine is shared, so each figure is the median of the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
database_mib="${1:-440}"
rounds="${BENCH_ROUNDS:-3}"
work="$build/bench-update"
state="$work/server"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" bench_update_run >/dev/null

cleanup() {
  tools/update_server/stop.sh "$state" >/dev/null 2>&1 || true
  tools/wine/prefix-stop.sh "$build" >/dev/null 2>&1 || true
  rm -rf "$work/baseline" "$work/run" "$state/release"
}
trap cleanup EXIT
tools/wine/prefix-start.sh "$build"
rm -rf "$state/release"
tools/update_server/start.sh "$state" --database-size $((database_mib << 20)) --software-size $((64 << 20)) >/dev/null
url=$(cat "$state/url.txt")
info=$(find "$state/release" -path '*/modelinfo/*_INFO.txt' | head -n 1)
release=$(dirname "$(dirname "$info")")          # .../<main>/<sub>
model=$(basename "$info" _INFO.txt)
release_url="$url/${release#"$state/release/"}/$model"

# Package lines: kind,group,fileName,md5,directory,size
names=() directories=() package_args=()
total=0
while IFS=, read -r _ _ name md5 directory size; do
  names+=("$name")
  directories+=("$directory")
  package_args+=("$release_url/$directory$name" "$size" "$md5" "$directory" "$name")
  total=$((total + size))
done < <(tr -d '\r' <"$info" | grep -E '^[0-9]+,')
echo "release: ${#names[@]} packages, $total bytes ($((total >> 20)) MiB)"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
windows_path() { local path="Z:$1"; echo "${path//\//\\}"; }

# Baseline: curl each file into a download folder, then cp each onto the device folder; the second
# baseline also checks each download with md5sum, as the run does.
baseline() {
  local check=$1
  rm -rf "$work/baseline"
  mkdir -p "$work/baseline/download" "$work/baseline/device"
  sync
  local start
  start=$(now)
  for i in "${!names[@]}"; do
    curl -sSf -o "$work/baseline/download/${names[$i]}" "$release_url/${directories[$i]}${names[$i]}"
  done
  if [ "$check" = md5 ]; then
    for i in "${!names[@]}"; do md5sum "$work/baseline/download/${names[$i]}" >/dev/null; done
  fi
  for i in "${!names[@]}"; do
    mkdir -p "$work/baseline/device/${directories[$i]}"
    cp "$work/baseline/download/${names[$i]}" "$work/baseline/device/${directories[$i]}${names[$i]}"
  done
  calc "$(now) - $start"
  rm -rf "$work/baseline"
}
# The update run under Wine; its peak resident size is read from /proc while it runs.
update_run() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  sync
  local start pid hwm status=0
  start=$(now)
  TOVALO_BUILD_DIR="$build" tools/wine/run.sh "$build/bench/bench_update_run.exe" \
      "$(windows_path "$work/run/download")" "$(windows_path "$work/run/device")" "${package_args[@]}" \
      >"$work/run.log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$hwm" ] && [ "$hwm" -gt "$peak_kib" ]; then peak_kib=$hwm; fi
    sleep 0.1
  done
  wait "$pid" || status=$?
  outside_seconds+=("$(calc "$(now) - $start")")
  cat "$work/run.log"
  [ "$status" -eq 0 ] || { echo "the update run failed" >&2; exit 1; }
  for i in "${!names[@]}"; do
    cmp -s "$release/$model/${directories[$i]}${names[$i]}" "$work/run/device/${directories[$i]}${names[$i]}" ||
      { echo "device copy of ${names[$i]} differs" >&2; exit 1; }
  done
  run_seconds+=("$(sed -n 's/^update run: \([0-9.]*\) s.*/\1/p' "$work/run.log")")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

baselines=() checked_baselines=() run_seconds=() outside_seconds=()
peak_kib=0
for round in $(seq "$rounds"); do
  echo "round $round of $rounds"
  baselines+=("$(baseline plain)")
  checked_baselines+=("$(baseline md5)")
  update_run
done
baseline_seconds=$(median "${baselines[@]}")
checked_baseline_seconds=$(median "${checked_baselines[@]}")
run_median=$(median "${run_seconds[@]}")
outside_median=$(median "${outside_seconds[@]}")

echo
echo "medians of $rounds rounds, $((total >> 20)) MiB in ${#names[@]} packages:"
printf 'baseline curl + cp:             %6.2f s\n' "$baseline_seconds"
printf 'baseline curl + md5sum + cp:    %6.2f s\n' "$checked_baseline_seconds"
printf 'update run:                     %6.2f s (%.2f s with Wine start-up)\n' "$run_median" "$outside_median"
printf 'ratio run / curl + cp:          %6.2f\n' "$(calc "$run_median / $baseline_seconds")"
printf 'ratio run / curl + md5sum + cp: %6.2f\n' "$(calc "$run_median / $checked_baseline_seconds")"
printf 'peak resident size of the Wine process (highest of the rounds): %.1f MiB\n' "$(calc "$peak_kib / 1024")"
