#!/usr/bin/env bash
# Peak memory of tovalo.exe's commands on the largest release a server may send: a model
# information file just under the 8 MiB reply cap that lists PACKAGES packages (default 120000).
# Prints the peak resident size of the Wine process of each command (the goal: under 150 MB each),
# lint-setuplist's on setup lists at the same cap.
# usage: tools/bench-memory.sh [PACKAGES]
# BENCH_BUILD_DIR picks the Windows build folder (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/bench-common.sh
count="${1:-120000}"
work="$build/bench-memory"
device="$work/device"
letter=T
model=KX505T
firmware=123

bench_build tovalo
bench_serve "$work/server" --model "$model" --firmware "$firmware"
bench_scratch+=("$work/download")
mkdir -p "$work/download"
"$WINE64" reg add 'HKLM\Software\Brenmark\TovaloQuickport\Config' /v DOWNPATH \
  /d "Z:${work//\//\\}\\download\\" /f >/dev/null 2>&1

# The release's model file replaced by one of $count database packages, none of them on the
# device, so every command handles every package.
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
rm -rf "$device"
bench_plug "$letter" "$device" "$model" "$firmware"
echo "model file: $count packages, $bytes bytes"

# Two setup lists at the same cap, read by lint-setuplist as TovaloRefresh reads them: the most
# files a list may name with a long free-text line up to the cap, and the cap filled with short
# lines (refused for naming too many files, after every line was counted).
python3 - "$work/setup-list.txt" "$work/setup-lines.txt" <<'EOF'
import itertools, string, sys
cap = 8 << 20
body = "".join(f"res\\F{i:07d}.DAT\n{i:032x}\n{100000 + i}\n" for i in range(10000))
with open(sys.argv[1], "w", newline="") as f:
    f.write("10000\n" + "r" * (cap - 8 - len(body)) + "\n" + body)
entries, size = [], 0
for letters in itertools.product(string.digits + string.ascii_lowercase, repeat=4):
    entry = "".join(letters) + "\nx\n1\n"
    if size + len(entry) > cap - 64:
        break
    entries.append(entry)
    size += len(entry)
with open(sys.argv[2], "w", newline="") as f:
    f.write(f"{len(entries)}\nshort lines\n" + "".join(entries))
EOF
for list in "$work/setup-list.txt" "$work/setup-lines.txt"; do
  [ "$(stat -c %s "$list")" -le $((8 << 20)) ] || { echo "$list is above the 8 MiB cap" >&2; exit 1; }
done
echo "setup lists: 10000 files padded to $(stat -c %s "$work/setup-list.txt") bytes; short lines, $(stat -c %s "$work/setup-lines.txt") bytes"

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
setup_list="Z:${work//\//\\}\\setup-list.txt"
setup_lines="Z:${work//\//\\}\\setup-lines.txt"
printf '%-36s %10s\n' command 'peak MiB'
for command in "devices" "devices --json" "check $letter:" "check $letter: --json" \
               "lint-modelinfo MODEL_FILE" "lint-modelinfo MODEL_FILE --json" \
               "lint-setuplist SETUP_LIST" "lint-setuplist SETUP_LIST --json" "lint-setuplist SETUP_LINES" \
               "update $letter:" "update $letter: --json"; do
  arguments=${command/MODEL_FILE/$model_file}
  arguments=${arguments/SETUP_LIST/$setup_list}
  arguments=${arguments/SETUP_LINES/$setup_lines}
  # shellcheck disable=SC2086
  printf '%-36s %10s\n' "$command" "$(peak $arguments)"
done
echo "(goal: under 150 MB for every command; update ends at its first package, which the server lacks)"
