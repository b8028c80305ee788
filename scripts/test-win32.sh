#!/bin/sh
# Cross-builds the operating-system layer and its tests for Windows with MinGW-w64 and runs the
# tests under Wine, headless and in a throw-away Wine prefix.
#   scripts/test-win32.sh [BUILD_DIR]     (default: build-win32 in the source tree)
# Exits non-zero when the build or any test fails.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-win32}

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then
    wine=/usr/lib/wine/wine64  # where Debian's wine64 package puts its loader
fi
if [ -z "$wine" ]; then
    echo "test-win32: no wine64 found" >&2
    exit 1
fi
wineserver=/usr/lib/wine/wineserver
for candidate in "$(dirname "$wine")/wineserver" "$(command -v wineserver || true)"; do
    if [ -x "$candidate" ]; then
        wineserver=$candidate
        break
    fi
done

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tova-wine.XXXXXX")
WINEDEBUG=-all
# No display: Wine must not try to reach an X server, and must not offer to install Mono or
# Gecko while it creates the prefix.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
    status=$?
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    exit $status
}
trap cleanup EXIT
trap "exit 130" INT TERM

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DTOVA_PLATFORM_ONLY=ON
cmake --build "$build_dir" -j2

# The first start creates the prefix, which takes a while; do it before the timed tests.
started=$(date +%s)
"$wine" wineboot --init
"$wineserver" -w
echo "test-win32: Wine prefix ready after $(( $(date +%s) - started )) s"

started=$(date +%s)
ctest --test-dir "$build_dir" --output-on-failure
echo "test-win32: tests under Wine took $(( $(date +%s) - started )) s"
