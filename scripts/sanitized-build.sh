# Sourced by test.sh --sanitize and fuzz.sh: one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer serves the sanitizer suite and, with libFuzzer's coverage feedback
# compiled in, the fuzz targets, so CI compiles the sources once for both.
sanitized_build=build-asan

configure_sanitized_build() {
    # libFuzzer and the sanitizer runtimes come with clang's runtime package.
    bash scripts/install-deps.sh clang libclang-rt-14-dev
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    # Assertions on, at -O1: quick enough to compile for the tests and to run for the fuzzers.
    cmake -S . -B "$sanitized_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOVA_FUZZ=ON "${launcher[@]}" \
        >/dev/null
}
