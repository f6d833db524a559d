#!/usr/bin/env bash
# Benchmark of TovaloHub's window during a whole update: the processor time of TovaloHub.exe
# against that of "tovalo update" on the same run of more than 1 GiB (the sample release from the
# local update server onto an empty simulated Tovalo), and their ratio; the goal is at most 1.05:
# showing the run must cost next to nothing beside the work, with the bars still moving at least
# every 100 ms while bytes flow. TovaloHub is driven by tools/hub_driver (the notice
# answered, start pressed, the update-complete dialog closed once the device has gone).
# Each process's user + system time is read from /proc every 0.1 s until it ends, start-up and
# the device check included for both; TovaloHub's is also read from start pressed to the
# update-complete dialog, the run itself, which the goal is about.
# usage: tools/bench-hub.sh [DATABASE_MIB]
#   DATABASE_MIB: size of each of the two large database packages (default 440; the other packages
#   are a quarter of it twice and 64 MiB of device software).
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench); BENCH_ROUNDS the number of
# rounds (default 3): the machine is shared, so each figure is the median of the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/bench-common.sh
database_mib="${1:-440}"
rounds="${BENCH_ROUNDS:-3}"
work="$build/bench-hub"
device="$work/device"
downloads="$work/downloads"
letter=T
model=KX505T
# As bench_plug writes it for software 1.2.2: the driver unplugs and plugs the device by it.
identity='\??\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'

bench_build TovaloHub tovalo hub_driver
bench_serve "$work/server" --database-size $((database_mib << 20)) --software-size $((64 << 20))
bench_scratch+=("$downloads")
release="$(dirname "$(dirname "$info")")/$model"
total=$(tr -d '\r' <"$info" | awk -F, '/^[0-9]+,/ { sum += $6 } END { print sum }')
echo "release: $total bytes ($((total >> 20)) MiB)"

windows_path() { local path="Z:$1"; echo "${path//\//\\}"; }
wine_quiet() { "$WINE64" "$@" </dev/null >/dev/null 2>&1; }
wine_quiet reg add 'HKLM\Software\Brenmark\TovaloQuickport\Config' /v DOWNPATH /d "$(windows_path "$downloads")\\" /f

ticks=$(getconf CLK_TCK)
calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The Linux process of a Windows program of this prefix, by a pattern of its command line.
find_program() {
  local name=$1 pid
  for pid in $(pgrep -f "$name" || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}
# User + system seconds of process pid, sampled until it ends: "TOTAL" or, with a log and two
# of its lines, "TOTAL FROM_FIRST_TO_SECOND_LINE" (the samples after each line appeared).
cpu_until_end() {
  local pid=$1 log=${2:-} first=${3:-} second=${4:-} used=0 now at_first="" at_second=""
  while now=$(awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$pid/stat" 2>/dev/null); do
    used=$now
    if [ -n "$log" ]; then
      [ -z "$at_first" ] && grep -qF "$first" "$log" && at_first=$now
      [ -z "$at_second" ] && grep -qF "$second" "$log" && at_second=$now
    fi
    sleep 0.1
  done
  if [ -n "$log" ]; then
    echo "$used $(calc "${at_second:-$used} - ${at_first:-0}")"
  else
    echo "$used"
  fi
}
# An empty Tovalo running software 1.2.2, plugged in again, and an empty download folder; no
# unfinished run recorded.
fresh_device() {
  rm -rf "$device" "$downloads"
  mkdir -p "$downloads"
  bench_plug "$letter" "$device" "$model" 122
  wine_quiet reg delete 'HKCU\Software\Brenmark\TovaloQuickport\UnfinishedRuns' /f || true
  sync
}
check_device() {
  local file
  while IFS= read -r file; do
    cmp -s "$release/$file" "$device/$file" || { echo "device copy of $file differs" >&2; exit 1; }
  done < <(cd "$release" && find . -type f -printf '%P\n')
}

hub_seconds=() hub_run_seconds=() cli_seconds=()
for round in $(seq "$rounds"); do
  echo "round $round of $rounds"
  fresh_device
  "$WINE64" "$build/tools/hub_driver.exe" "$(windows_path "$build/hub/TovaloHub.exe")" "$letter:" "$identity" \
      >"$work/hub.log" 2>&1 &
  driver=$!
  hub=""
  for _ in $(seq 300); do
    hub=$(find_program 'TovaloHub\.exe.TovaloRefresh\.exe') && break
    sleep 0.1
  done
  [ -n "$hub" ] || { cat "$work/hub.log"; echo "TovaloHub did not start" >&2; exit 1; }
  read -r hub_cpu hub_run_cpu < <(cpu_until_end "$hub" "$work/hub.log" "Start pressed" "The update is complete")
  wait "$driver" || { cat "$work/hub.log"; echo "the update from TovaloHub's window failed" >&2; exit 1; }
  check_device
  hub_seconds+=("$hub_cpu")
  hub_run_seconds+=("$hub_run_cpu")

  fresh_device
  "$WINE64" "$build/cli/tovalo.exe" update "$letter:" >"$work/cli.log" 2>&1 &
  cli=$!
  cli_cpu=$(cpu_until_end "$cli")
  wait "$cli" || { cat "$work/cli.log"; echo "tovalo update failed" >&2; exit 1; }
  check_device
  cli_seconds+=("$cli_cpu")
  printf '  TovaloHub %.2f s (%.2f s from start pressed to complete), tovalo update %.2f s of processor time\n' \
      "$hub_cpu" "$hub_run_cpu" "$cli_cpu"
done

hub_median=$(median "${hub_seconds[@]}")
hub_run_median=$(median "${hub_run_seconds[@]}")
cli_median=$(median "${cli_seconds[@]}")
echo
echo "medians of $rounds rounds, $((total >> 20)) MiB in 5 packages, processor time (user + system):"
printf 'TovaloHub.exe, start to end:             %6.2f s\n' "$hub_median"
printf 'TovaloHub.exe, start pressed to complete: %6.2f s\n' "$hub_run_median"
printf 'tovalo update, start to end:              %6.2f s\n' "$cli_median"
printf 'ratio TovaloHub / tovalo update, whole processes: %5.2f\n' "$(calc "$hub_median / $cli_median")"
printf 'ratio TovaloHub during the run / tovalo update:   %5.2f (goal: at most 1.05)\n' \
    "$(calc "$hub_run_median / $cli_median")"
