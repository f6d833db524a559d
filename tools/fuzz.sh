#!/usr/bin/env bash
# A fuzzing campaign over the parsers: each libFuzzer target runs for SECONDS (default 300),
# starting from the committed seeds; what it finds stays in the build folder.
# usage: tools/fuzz.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
build="${2:-build/fuzz}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target fuzz_version_reply fuzz_model_information fuzz_setup_list fuzz_download_record \
    fuzz_run_record

status=0
for name in version_reply model_information setup_list download_record run_record; do
  work="$build/fuzz/campaign/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzz_$name for $seconds s"
  # New inputs go to the working corpus; the committed seeds are only read.
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$name" 2>"$work/log"; then
    status=1
    echo "fuzz_$name found a failure: see $work/log and $work/artifacts/"
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
  tail -n 3 "$work/log" | grep -E 'cov:|ERROR' || true
done
exit $status
