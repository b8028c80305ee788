#!/usr/bin/env bash
# Time and peak memory of making a delta for about 100 MB of changed files with tovarelease, and
# of applying it. Builds in build-bench/ (Release) like bench/run.sh; the releases are made once
# in build-bench/bench-work/delta/.
#   bash bench/delta.sh [--build DIR] [--runs N]
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$source_dir/build-bench"
runs=3
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build_dir="$(realpath "$2")"; shift ;;
        --runs) runs="$2"; shift ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done
measure=(/usr/bin/python3 "$source_dir/bench/peakmemory.py")
if ! grep -qs '^TOVA_BENCH:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
    configure=(-DTOVA_BENCH=ON)
    [ -f "$build_dir/CMakeCache.txt" ] || configure+=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
    cmake -S "$source_dir" -B "$build_dir" "${configure[@]}" > /dev/null
fi
cmake --build "$build_dir" -j2 --target tovarelease bench_deltaapply

work="$build_dir/bench-work/delta"
if [ ! -f "$work/releases.done" ]; then
    rm -rf "$work" && mkdir -p "$work"
    /usr/bin/python3 "$source_dir/bench/deltarelease.py" "$work/old" "$work/new"
    touch "$work/releases.done"
fi
changed=$(du -cb "$work"/new/Tova.exe "$work"/new/lib/*.dll | tail -1 | cut -f1)
largest=$(find "$work/new" "$work/old" -type f -printf '%s\n' | sort -n | tail -1)
echo "commit $(git -C "$source_dir" rev-parse --short HEAD), $(date -u '+%F %T') UTC," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "changed files: $changed bytes; largest file: $largest bytes"
row() { printf '%-6s %4s %8s %8s %10s %10s %10s %10s\n' "$@"; }
row job run seconds "user s" "peak KiB" "anon KiB" "file KiB" bytes
for run in $(seq "$runs"); do
    rm -rf "$work/out"
    read -r seconds user peak anon file < <("${measure[@]}" \
        "$build_dir/bin/tovarelease" "$work/out" 2.0.0 "$work/new" 1.0.0 "$work/old")
    delta="$work/out/OrraTovaDelta1.0.0-2.0.0.delta"
    [ -f "$delta" ] || { echo "tovarelease failed" >&2; exit 1; }
    row make "$run" "$seconds" "$user" "$peak" "$anon" "$file" "$(stat -c %s "$delta")"
    rm -rf "$work/install" && cp -r "$work/old" "$work/install"
    read -r seconds user peak anon file < <("${measure[@]}" "$build_dir/bench/bench_deltaapply" \
        "$delta" "$work/install" "$work/install/.staging")
    diff -r "$work/install/.staging" "$work/new" > /dev/null \
        || { echo "result differs" >&2; exit 1; }
    row apply "$run" "$seconds" "$user" "$peak" "$anon" "$file" -
done
echo "full package: $(stat -c %s "$work/out/OrraTovaUpgrade2.0.0.zip") bytes"
# The floor of both: a process of the same libraries that fails at once.
read -r seconds user peak anon file < <("${measure[@]}" "$build_dir/bench/bench_deltaapply" \
    "$work/none.delta" "$work/none" "$work/none-staging" 2>/dev/null)
echo "process floor (bench_deltaapply failing at once): $peak KiB"
