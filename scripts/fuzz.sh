#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ in the sanitized clang build (build-asan/) and runs
# them, as many at once as there are cores:
#   bash scripts/fuzz.sh [TARGET ...] [--seconds N]      (all targets, 60 s each, by default)
# New corpus entries are kept in build-asan/fuzz/corpus/<target>/, inputs that break a property
# or trip a sanitizer in build-asan/fuzz/findings/<target>/, each run's output in
# build-asan/fuzz/findings/<target>.log. Exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(versionreply accountconfig versionrecord smtp zippackage deploymentfile commandline
             signature deltafile)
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

source scripts/sanitized-build.sh
configure_sanitized_build
cmake --build "$sanitized_build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

fuzz_dir=$sanitized_build/fuzz

fuzz_target() {  # target → runs it, then writes its row of the table to findings/<target>.row
    local target=$1 corpus=$fuzz_dir/corpus/$1 findings=$fuzz_dir/findings/$1
    local log=$fuzz_dir/findings/$1.log result=clean
    mkdir -p "$corpus" "$findings"
    local inputs=("$corpus" "fuzz/corpus/$target")
    [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
    local options=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1
                   -artifact_prefix="$findings/")
    [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
    "$fuzz_dir/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1 ||
        result="FOUND: see $findings/ and $log"
    local runs speed coverage
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    printf '%-16s %10s %8s %8s %s\n' "$target" "${runs:--}" "${speed:--}" "${coverage:--}" \
        "$result" >"$fuzz_dir/findings/$target.row"
}

for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
    fuzz_target "$target" &
done
wait

printf '%-16s %10s %8s %8s %s\n' target executions exec/s cov result
found=0
for target in "${targets[@]}"; do
    cat "$fuzz_dir/findings/$target.row"
    grep -q ' clean$' "$fuzz_dir/findings/$target.row" || found=1
done
exit $found
