#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   scripts/test.sh              release build with line tables for stack traces, in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#                                (the clang build whose libFuzzer programs scripts/fuzz.sh runs),
#                                without the whole-program scenarios
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build
if [ "${1:-}" = "--sanitize" ]; then
    source scripts/sanitized-build.sh
    build=$sanitized_build
    configure_sanitized_build
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    # Full debug information would make the build half as long again for no better trace. The
    # benchmark drivers come along for CI's smoke run of bench/run.sh.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTOVA_BENCH=ON
fi
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
