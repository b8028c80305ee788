#!/usr/bin/env bash
# Benchmarks of the launcher and the crash reporter against the tools a user would pick instead.
# Builds the products and the drivers in build-bench/ (Release), prepares the inputs once in
# build-bench/bench-work/, runs every pair alternating and prints one table.
#   bash bench/run.sh [--build DIR] [--runs N] [--only download zip 7z mail mail1g startup]
#   bash bench/run.sh [--build DIR] --only fleet    (the fleet's model, bench/fleet.py)
#   bash bench/run.sh --smoke [--build DIR] [--only JOB ...]
# mail1g, the 1 GiB dump, runs one pair only and takes a few GiB of disk and memory.
# --smoke runs every job but mail1g once per side on small inputs with the usual checks, judges
# no ratio and exits non-zero if anything failed. It uses the test build, build/, which
# scripts/test.sh configures with the drivers, so CI builds nothing more for it.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir=""
smoke=false
arguments=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build_dir="$(realpath "$2")"; shift ;;
        --smoke) smoke=true; arguments+=("$1") ;;
        *) arguments+=("$1") ;;
    esac
    shift
done
if [ -z "$build_dir" ]; then
    build_dir="$source_dir/build-bench"
    [ "$smoke" = false ] || build_dir="$source_dir/build"
fi

# What the benchmarks need beyond scripts/install-deps.sh: the client to compare with, GNU time
# for peak memory and a session bus for the desktop the start-up runs on.
bash "$source_dir/scripts/install-deps.sh" curl time dbus-daemon

# A build folder that has the drivers turned on is only brought up to date (CMake configures it
# again by itself when a CMakeLists.txt changed); one configured already keeps its build type.
if ! grep -qs '^TOVA_BENCH:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
    configure=(-DTOVA_BENCH=ON)
    [ -f "$build_dir/CMakeCache.txt" ] || configure+=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
    cmake -S "$source_dir" -B "$build_dir" "${configure[@]}" > /dev/null
fi
cmake --build "$build_dir" -j2 --target bench_download bench_install bench_mail bench_smtpsink \
    bench_minimalwindow bench_minimalform bench_firstwindow bench_fleetdecisions TovaLogin \
    standinclient

# The fleet's model: a small one in every smoke run, the whole one alone with --only fleet.
if [ "$smoke" = true ] || [ "${arguments[*]}" = "--only fleet" ]; then
    /usr/bin/python3 "$source_dir/bench/fleet.py" \
        --driver "$build_dir/bench/bench_fleetdecisions" $([ "$smoke" = false ] || echo --smoke)
    [ "$smoke" = true ] || exit 0
fi

mkdir -p "$build_dir/bench-work"
if [ "$smoke" = true ]; then
    exec /usr/bin/python3 "$source_dir/bench/bench.py" --build "$build_dir" \
        --work "$build_dir/bench-work" "${arguments[@]}"
fi
echo "Command: bash bench/run.sh ${arguments[*]}  (commit $(git -C "$source_dir" rev-parse \
    --short HEAD))" | tee "$build_dir/bench-work/last-table.txt"
/usr/bin/python3 "$source_dir/bench/bench.py" --build "$build_dir" \
    --work "$build_dir/bench-work" "${arguments[@]}" \
    | tee -a "$build_dir/bench-work/last-table.txt"
