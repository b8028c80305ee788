#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need, and any further
# packages named as arguments.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools linguist-qt6
    libquazip1-qt6-dev libjsoncpp-dev zlib1g-dev libsodium-dev libssl-dev libzstd-dev
    7zip zip unzip nginx
    python3 python3-aiosmtpd openssl ca-certificates libqt6network6
    xvfb xauth xdotool x11-utils imagemagick libx11-dev
    fonts-wqy-microhei python3-pil
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 osslsigncode
    "$@"
)
# CI builds the Windows libraries in the background while the Linux suites run: one apt-get at
# a time.
exec 9>"${TMPDIR:-/tmp}/tova-install-deps.lock"
flock 9
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
