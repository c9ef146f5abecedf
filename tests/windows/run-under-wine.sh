#!/usr/bin/env bash
# Runs a Windows program under Wine on this Linux machine, headless and in a
# private Wine prefix (created on first use), and exits with its exit code:
#
#   run-under-wine.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#
# Paths among the arguments must be Windows paths; the prefix maps / to Z:.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: run-under-wine.sh PREFIX PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
fi
prefix=$(realpath -m "$1")
shift

find_tool()
{
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then
            command -v "$name"
            return
        fi
        if [ -x "/usr/lib/wine/$name" ]; then
            echo "/usr/lib/wine/$name"
            return
        fi
    done
    echo "run-under-wine: Wine is missing: install the Debian package wine64 (./scripts/install-deps.sh installs it)" >&2
    exit 1
}
wine=$(find_tool wine64 wine)
wineserver=$(find_tool wineserver64 wineserver)
command -v xvfb-run >/dev/null 2>&1 \
    || { echo "run-under-wine: xvfb-run is missing: install the Debian package xvfb" >&2; exit 1; }

export WINEPREFIX=$prefix
export WINEARCH=win64
# Quiet, and no offer to download Mono or Gecko into the prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE_BINARY=$wine WINESERVER_BINARY=$wineserver
# A true-colour screen that holds the editor at twice its opening size (2880 x 1560).
screen="-screen 0 3000x1700x24"

# Every Wine process of one prefix shares a wineserver; waiting for it to end
# inside the virtual display keeps it from outliving the display (and the test).
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    xvfb-run -a bash -c '"$WINE_BINARY" wineboot --init && "$WINESERVER_BINARY" -w' >"$prefix.log" 2>&1 \
        || { cat "$prefix.log" >&2; echo "run-under-wine: could not create the Wine prefix $prefix" >&2; exit 1; }
fi

exec xvfb-run -a -s "$screen" bash -c '"$WINE_BINARY" "$@"; status=$?; "$WINESERVER_BINARY" -w; exit $status' run-under-wine "$@"
