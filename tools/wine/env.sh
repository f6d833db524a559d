# Sourced by the Wine helper scripts: a private prefix inside the build folder, quiet, and
# never offering to download Mono or Gecko.
: "${TOVALO_BUILD_DIR:?TOVALO_BUILD_DIR must name the build folder}"
export WINEPREFIX="${WINEPREFIX:-$TOVALO_BUILD_DIR/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || WINE64=$(command -v wine64 || command -v wine)

# Starts the prefix's desktop process (explorer.exe /desktop) unless it runs already. Otherwise
# the first program that makes a window starts it, and it keeps that program's standard output
# and error open for as long as the wineserver lives: ctest would wait for it until its time limit.
start_wine_desktop() {
  local pid tries
  desktop_running() {
    for pid in $(pgrep -f '^C:\\windows\\system32\\explorer\.exe /desktop' || true); do
      if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        return 0
      fi
    done
    return 1
  }
  desktop_running && return 0
  setsid "$WINE64" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  for tries in $(seq 100); do
    desktop_running && return 0
    sleep 0.1
  done
  echo "Wine's desktop process did not start in $WINEPREFIX" >&2
  return 1
}
