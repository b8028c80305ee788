#!/usr/bin/env bash
# Benchmarks of the launcher and the crash reporter against the tools a user would pick instead.
# Builds the products and the drivers in build-bench/ (Release), prepares the inputs once in
# build-bench/bench-work/, runs every pair alternating and prints one table.
#   bash bench/run.sh [--runs N] [--only download zip 7z mail mail1g startup]
# mail1g, the 1 GiB dump, runs one pair only and takes a few GiB of disk and memory.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$source_dir/build-bench"

# What the benchmarks need beyond scripts/install-deps.sh: a real HTTP server, the client to
# compare with, GNU time for peak memory, Xlib for the window watcher and a session bus for the
# desktop the start-up runs on.
bash "$source_dir/scripts/install-deps.sh" nginx curl time libx11-dev dbus-daemon

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVA_BENCH=ON \
    > /dev/null
cmake --build "$build_dir" -j2 --target bench_download bench_install bench_mail bench_smtpsink \
    bench_minimalwindow bench_firstwindow TovaLogin standinclient

mkdir -p "$build_dir/bench-work"
echo "Command: bash bench/run.sh $*  (commit $(git -C "$source_dir" rev-parse --short HEAD))" \
    | tee "$build_dir/bench-work/last-table.txt"
/usr/bin/python3 "$source_dir/bench/bench.py" --build "$build_dir" \
    --work "$build_dir/bench-work" "$@" | tee -a "$build_dir/bench-work/last-table.txt"
