#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   scripts/test.sh              release build with debug information, in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#                                (the clang build whose libFuzzer programs scripts/fuzz.sh runs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build
selection=()
if [ "${1:-}" = "--sanitize" ]; then
    source scripts/sanitized-build.sh
    build=$sanitized_build
    configure_sanitized_build
    # The whole-process scenarios already ran in the plain build; under the sanitizers their
    # real-time waits would only measure the slowdown.
    selection=(-LE e2e)
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 "${selection[@]}"
