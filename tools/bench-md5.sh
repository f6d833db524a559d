#!/usr/bin/env bash
# Builds the MD5 benchmark and runs it: FileDigest under Wine against md5sum on a generated
# file of at least 512 MiB. Usage: tools/bench-md5.sh [MiB]; TOVALO_BENCH_BUILD_DIR picks the
# build folder (default build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOVALO_BENCH_BUILD_DIR:-build/windows}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target md5_bench
bench/md5_bench.sh "$build" "${1:-512}"
