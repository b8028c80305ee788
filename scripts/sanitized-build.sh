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
    # Assertions on, at -O1: quick enough to compile for the tests and to run for the fuzzers;
    # line tables are all a sanitizer's report needs. The whole-program scenarios run in the
    # plain build: under the sanitizers their real-time waits would only measure the slowdown.
    cmake -S . -B "$sanitized_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTOVA_E2E_TESTS=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOVA_FUZZ=ON "${launcher[@]}" \
        >/dev/null
}
