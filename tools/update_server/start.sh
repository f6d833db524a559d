#!/usr/bin/env bash
# Builds the local update server (when its source changed), starts it on a free loopback port with
# the sample release and writes its base URL to STATE_DIR/url.txt.
# usage: start.sh STATE_DIR [make_release.py options...]
set -euo pipefail
state="${1:?usage: start.sh STATE_DIR [make_release.py options...]}"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$state"
state="$(cd "$state" && pwd)"
binary="$state/tovalo-update-server"

if [ ! -x "$binary" ] || [ "$here/update_server.cpp" -nt "$binary" ]; then
  # clang comes with tools/setup.sh; Debian's cpp-httplib is built with these features.
  compiler=$(command -v clang++ || command -v g++)
  "$compiler" -std=c++17 -O2 -Wall -Wextra \
      -DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT -DCPPHTTPLIB_BROTLI_SUPPORT \
      "$here/update_server.cpp" -o "$binary.tmp" -lcpp-httplib -pthread
  mv "$binary.tmp" "$binary"
fi

"$here/stop.sh" "$state"
rm -f "$state/port" "$state/url.txt"
mkdir -p "$state/release"
# Off the caller's pipes, or ctest would wait for the server; it ends by itself after an hour.
setsid "$binary" --root "$state/release" --port-file "$state/port" --lifetime 3600 \
    </dev/null >"$state/server.log" 2>&1 &
echo $! >"$state/pid"
for _ in $(seq 100); do
  [ -s "$state/port" ] && break
  sleep 0.1
done
[ -s "$state/port" ] || { echo "the update server did not start; see $state/server.log" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$state/port")"
python3 "$here/make_release.py" --root "$state/release" --domain "$url" "$@"
echo "$url" >"$state/url.txt"
echo "update server at $url (release in $state/release)"
