#!/usr/bin/env bash
# Runs the launcher in a sandbox installation folder beside the stand-in client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

sandbox=$(mktemp -d /tmp/tova-demo-XXXXXX)
mkdir -p "$sandbox"/{home,tmp,install}
cp build/bin/TovaLogin.exe build/bin/Tova.exe "$sandbox/install/"
export HOME="$sandbox/home" TMPDIR="$sandbox/tmp"
echo "Sandbox: $sandbox"
"$sandbox/install/TovaLogin.exe"
echo "Settings file $HOME/tova/OrraTova:"
cat "$HOME/tova/OrraTova"
