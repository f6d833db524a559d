#!/usr/bin/env bash
# Peak memory of tovalo.exe's commands on the largest release a server may send: a model
# information file just under the 8 MiB reply cap that lists PACKAGES packages (default 120000).
# Prints the peak resident size of the Wine process of each command (the goal: under 100 MB each),
# lint-setuplist's on setup lists at the same cap, history's on a large run history and on one
# holding an 8 MiB line of nested JSON beside a 4 MiB garbage run journal (read at every start, so
# update runs with that journal too), and restore's on a backup manifest of PACKAGES files.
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
# The user's data folder of the prefix (history, journals, logs): whatever it held is put aside and
# back at the end.
appdata=$("$WINE64" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
data=$("$WINE64" winepath -u "$appdata" 2>/dev/null | tr -d '\r')/Tovalo\ Quickport
[ -n "$appdata" ] && [ -d "$(dirname "$data")" ] || { echo "no user data folder in the prefix" >&2; exit 1; }
saved="$work/user-data-saved"
rm -rf "$saved"
if [ -e "$data" ]; then mv "$data" "$saved"; fi
put_user_data_back() {
  rm -rf "$data"
  if [ -e "$saved" ]; then mv "$saved" "$data"; fi
}
trap 'put_user_data_back; bench_cleanup' EXIT
mkdir -p "$data/running"

# A history of 4 MiB of whole records of 200 packages each (the reader's window; the history keeps
# 1 MiB itself), then the same with a line of 8 MiB of nested JSON at its end.
python3 - "$data/history.jsonl" "$work/history-records.jsonl" <<'PYEOF'
import json, sys
packages = [{"fileName": f"G{i:07d}.DAT", "directory": "GOLF/", "kind": 1, "size": 100000 + i,
             "source": "fetched", "installed": True} for i in range(200)]
lines, size, n = [], 0, 0
while size < (4 << 20):
    record = {"start": "2026-12-15T15:51:19Z", "end": "2026-12-15T16:51:19Z", "program": "tovalo",
              "version": "1.0.0", "device": {"id": f"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#{n:04d}&0#{{x}}",
              "modelCode": "KX505T", "modelName": "KX505 Turbo", "softwareCode": "122"},
              "release": {"firmwareVersion": "123", "databaseVersion": "20240501"}, "formatted": False,
              "reinstalled": False, "packageCount": 120000, "installedCount": 120000, "totalBytes": 1 << 33,
              "bytesReceived": 1 << 33, "durationMs": 3600000, "result": "finished", "packages": packages}
    line = json.dumps(record, separators=(",", ":")) + "\n"
    lines.append(line)
    size += len(line)
    n += 1
for path in sys.argv[1:]:
    with open(path, "w", newline="") as f:
        f.write("".join(lines))
PYEOF
cp "$work/history-records.jsonl" "$work/history-nested.jsonl"
python3 -c 'import sys; sys.stdout.write("[" * (8 << 20) + "\n")' >>"$work/history-nested.jsonl"
python3 -c 'import sys; sys.stdout.write("{\"start\":" + "[" * ((4 << 20) - 10))' >"$work/journal.json"

# A backup of PACKAGES files, as a format leaves one, none of which a drive letter can give back.
backup="$work/backup"
bench_scratch+=("$backup")
mkdir -p "$backup/files"
python3 - "$backup/manifest.txt" "$count" <<'PYEOF'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="") as f:
    f.write("# Tovalo backup: state, size, MD5, creation time, last write time (UTC, 100 ns since 1601), path\n")
    for i in range(count):
        f.write(f"unreadable\t{1000 + i}\t\t133000000000000000\t133000000000000000\tNOTES/N{i:07d}.TXT\n")
PYEOF

backup_folder="Z:${backup//\//\\}"
for row in "history|records" "history --json|records" "history|nested" "update $letter:|nested" \
           "restore $letter: --from BACKUP|none"; do
  command=${row%|*}
  case ${row#*|} in
    records) cp "$work/history-records.jsonl" "$data/history.jsonl"; label="$command (4 MiB history)" ;;
    nested) cp "$work/history-nested.jsonl" "$data/history.jsonl"; cp "$work/journal.json" "$data/running/1-1.json"
            label="$command (nested line, 4 MiB journal)" ;;
    none) rm -f "$data/history.jsonl"; label="${command/ --from BACKUP/} (backup of $count files)" ;;
  esac
  arguments=${command/BACKUP/$backup_folder}
  # shellcheck disable=SC2086
  printf '%-36s %10s\n' "$label" "$(peak $arguments)"
done
echo "(goal: under 100 MB for every command; update ends at its first package, which the server lacks)"
