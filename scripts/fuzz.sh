#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz/ and runs them one after the
# other, one process at a time:
#   bash scripts/fuzz.sh [TARGET ...] [--seconds N]      (all targets, 60 s each, by default)
# New corpus entries are kept in build-fuzz/corpus/<target>/, inputs that break a property or
# trip a sanitizer in build-fuzz/findings/<target>/, each run's output in
# build-fuzz/findings/<target>.log. Exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(versionreply accountconfig versionrecord zippackage deploymentfile commandline
             signature)
seconds=60
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --seconds=*) seconds="${1#*=}"; shift ;;
        -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    [ -f "fuzz/fuzz_$target.cpp" ] || { echo "no such fuzz target: $target" >&2; exit 2; }
done

# libFuzzer and the sanitizer runtimes come with clang's runtime package.
bash scripts/install-deps.sh clang libclang-rt-14-dev

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOVA_FUZZ=ON "${launcher[@]}" \
    >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"

found=0
printf '%-16s %10s %8s %8s %s\n' target executions exec/s cov result
for target in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$target"
    findings="build-fuzz/findings/$target"
    log="build-fuzz/findings/$target.log"
    mkdir -p "$corpus" "$findings"
    inputs=("$corpus" "fuzz/corpus/$target")
    [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
    options=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1
             -artifact_prefix="$findings/")
    [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
    result=clean
    if ! "build-fuzz/fuzz/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1; then
        result="FOUND: see $findings/ and $log"
        found=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    printf '%-16s %10s %8s %8s %s\n' "$target" "${runs:--}" "${speed:--}" "${coverage:--}" \
        "$result"
done
exit $found
