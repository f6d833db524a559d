#!/usr/bin/env bash
# Benchmark of the device check: "tovalo check" on a simulated Tovalo that holds the current
# release, so that every database file is digested in full, against md5sum over the same files.
# Prints the median wall times of both, their ratio, and the part of tovalo's time that is Wine's
# start and the device detection ("tovalo devices").
# usage: tools/bench-check.sh [DATABASE_MIB]
#   DATABASE_MIB: size of each of the two digested database files (default 512, at least 512, so
#   at least 1 GiB is read).
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench); BENCH_ROUNDS the number of
# rounds (default 5): the machine is shared, so each figure is the median of the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/bench-common.sh
database_mib="${1:-512}"
[ "$database_mib" -ge 512 ] || database_mib=512
rounds="${BENCH_ROUNDS:-5}"
work="$build/bench-check"
device="$work/device"
letter=T

bench_build tovalo
bench_serve "$work/server" --database-size $((database_mib << 20))

# The device holds every package of the release as listed (hard links: no second copy on disk),
# and runs the release's software version, so nothing is due.
model=$(basename "$info" _INFO.txt)
packages="$(dirname "$(dirname "$info")")/$model"
firmware=$(tr -d '\r' <"$info" | sed -n 's/^FIRMWAREVERSION *= *//p')
rm -rf "$device"
mkdir -p "$device"
cp -rl "$packages/." "$device/"
bench_plug "$letter" "$device" "$model" "$firmware"

# The files the check digests: the kind-1 packages.
digested=()
while IFS=, read -r kind _ name _ directory _; do
  [ "$kind" = 1 ] && digested+=("$device/$directory$name")
done < <(tr -d '\r' <"$info" | grep -E '^[0-9]+,')
bytes=$(du -cbL "${digested[@]}" | tail -n 1 | cut -f1)
echo "device: ${#digested[@]} digested database files, $((bytes >> 20)) MiB"

calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs a command quietly and prints its wall time and its processor time (user + system), which
# the other work on a shared machine disturbs less.
timed() {
  local TIMEFORMAT='%R %U %S' figures
  figures=$( { time "$@" >"$work/out.txt" 2>"$work/err.txt"; } 2>&1 ) ||
    { cat "$work/out.txt" "$work/err.txt" >&2; echo "failed: $*" >&2; exit 1; }
  awk '{ print $1, $2 + $3 }' <<<"$figures"
}
tovalo() { "$WINE64" "$build/cli/tovalo.exe" "$@"; }

# A current device needs nothing: this also proves that every digest matched.
tovalo check "$letter:" --json >"$work/out.txt"
grep -q '"packages": \[\]' "$work/out.txt" || { cat "$work/out.txt" >&2; echo "the device is not current" >&2; exit 1; }
md5sum "${digested[@]}" >/dev/null

check_wall=() check_cpu=() sum_wall=() sum_cpu=() start_wall=() start_cpu=()
for round in $(seq "$rounds"); do
  read -r wall cpu < <(timed tovalo check "$letter:" --json); check_wall+=("$wall"); check_cpu+=("$cpu")
  read -r wall cpu < <(timed md5sum "${digested[@]}"); sum_wall+=("$wall"); sum_cpu+=("$cpu")
  read -r wall cpu < <(timed tovalo devices --json); start_wall+=("$wall"); start_cpu+=("$cpu")
done
check_median=$(median "${check_wall[@]}")
sum_median=$(median "${sum_wall[@]}")

echo
echo "medians of $rounds rounds, $((bytes >> 20)) MiB digested (wall time; processor time):"
printf 'tovalo check (Wine):                    %6.2f s  %7.1f MB/s;  %6.2f s\n' "$check_median" \
  "$(calc "$bytes / 1e6 / $check_median")" "$(median "${check_cpu[@]}")"
printf '  of which Wine start + detection:      %6.2f s               %6.2f s  (tovalo devices)\n' \
  "$(median "${start_wall[@]}")" "$(median "${start_cpu[@]}")"
printf 'md5sum:                                 %6.2f s  %7.1f MB/s;  %6.2f s\n' "$sum_median" \
  "$(calc "$bytes / 1e6 / $sum_median")" "$(median "${sum_cpu[@]}")"
printf 'ratio tovalo check / md5sum:            %6.2f (goal: at most 1.05); processor time %.2f\n' \
  "$(calc "$check_median / $sum_median")" "$(calc "$(median "${check_cpu[@]}") / $(median "${sum_cpu[@]}")")"
