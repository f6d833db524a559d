#!/usr/bin/env bash
# MD5 benchmark: FileDigest under Wine against the system's md5sum on the same generated file.
# Usage: bench/md5_bench.sh BUILD_DIR [MiB]   (at least 512 MiB; 3 alternating rounds, best of each)
set -euo pipefail
build=$(cd "${1:?usage: md5_bench.sh BUILD_DIR [MiB]}" && pwd)
mebibytes=${2:-512}
[ "$mebibytes" -ge 512 ] || mebibytes=512
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools" && pwd)
exe="$build/bench/md5_bench.exe"
file="$build/bench/md5 bench data.bin"
winfile="Z:${file//\//\\}"
export TOVALO_BUILD_DIR="$build"

"$tools/wine/prefix-start.sh" "$build"
trap 'rm -f "$file"; "$tools/wine/prefix-stop.sh" "$build"' EXIT

echo "generating $mebibytes MiB ..."
"$tools/wine/run.sh" "$exe" generate "$winfile" "$mebibytes"

ours_best="" theirs_best="" ours_digest="" theirs_digest="" peak=""
for round in 1 2 3; do
  report=$("$tools/wine/run.sh" "$exe" hash "$winfile" | tr -d '\r')
  ours_digest=$(awk '$1 == "digest" {print $2}' <<<"$report")
  seconds=$(awk '$1 == "seconds" {print $2}' <<<"$report")
  peak=$(awk '$1 == "peak_mib" {print $2 " MiB before hashing, " $3 " MiB after"}' <<<"$report")
  ours_best=$(awk -v a="$seconds" -v b="$ours_best" 'BEGIN {print (b == "" || a < b) ? a : b}')

  start=$(date +%s.%N)
  theirs_digest=$(md5sum "$file" | cut -d' ' -f1)
  end=$(date +%s.%N)
  theirs_best=$(awk -v s="$start" -v e="$end" -v b="$theirs_best" 'BEGIN {a = e - s; print (b == "" || a < b) ? a : b}')
done

awk -v mib="$mebibytes" -v ours="$ours_best" -v theirs="$theirs_best" 'BEGIN {
  mb = mib * 1048576 / 1e6
  printf "FileDigest (Wine): %8.1f MB/s\n", mb / ours
  printf "md5sum:            %8.1f MB/s\n", mb / theirs
  printf "ratio FileDigest / md5sum: %.2f (goal: at least 0.80)\n", theirs / ours
}'
echo "FileDigest peak working set: $peak"
if [ "$ours_digest" = "$theirs_digest" ]; then
  echo "digests agree: $ours_digest"
else
  echo "digests DIFFER: FileDigest $ours_digest, md5sum $theirs_digest"
  exit 1
fi
