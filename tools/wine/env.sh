# Sourced by the Wine helper scripts: a private prefix inside the build folder, quiet, and
# never offering to download Mono or Gecko.
: "${TOVALO_BUILD_DIR:?TOVALO_BUILD_DIR must name the build folder}"
export WINEPREFIX="${WINEPREFIX:-$TOVALO_BUILD_DIR/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || WINE64=$(command -v wine64 || command -v wine)
