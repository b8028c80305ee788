#!/usr/bin/env bash
# Cross-builds TovaLogin.exe, TovaCrashR.exe and the stand-in client for 64-bit Windows with
# MinGW-w64 and deploys an installation folder that runs: dist/windows/ and dist/tova-windows.zip.
#   scripts/build-windows.sh [--deps-only] (--update-key FILE | --unsigned-updates)
#                            [--sign FILE.pfx [--timestamp URL]]
# Qt, JsonCpp, QuaZip, libsodium and libzstd for Windows are built once from Debian's sources
# into a cache ($TOVA_WINDOWS_CACHE, else ~/.cache/tova-windows) that later runs reuse; the first
# run takes about half an hour on two cores, a cached one a few minutes.
# With --sign every .exe and .dll of the installation folder is Authenticode-signed (SHA-256)
# with the certificate and key of FILE.pfx, whose password is read from $TOVA_SIGN_PASSWORD, and
# time-stamped by the RFC 3161 server at URL when one is given.
# --update-key names the file with the deployment's public update key (the line that tovasign
# keygen prints, or the bare Base64; two keys separated by a comma while it changes keys), which
# the deployed deployment.ini names as updatePublicKey, so that only what the key signed is
# installed. A build without one fails unless --unsigned-updates says so on purpose.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/build-windows.sh [--deps-only] (--update-key FILE | --unsigned-updates) [--sign FILE.pfx [--timestamp URL]]"
# The key or keys (comma-separated) that FILE names, as tovasign keygen prints them or bare.
read_update_key() {
    local keys
    keys=$(sed -n 's/^\(updatePublicKey=\)\?\([A-Za-z0-9+\/=, ]*\)$/\2/p' "$1" | head -n 1 |
        tr -d ' ')
    [ -n "$keys" ] || { echo "build-windows: $1 names no key" >&2; exit 2; }
    for key in ${keys//,/ }; do
        [ "$(printf %s "$key" | base64 -d 2>/dev/null | wc -c)" = 32 ] ||
            { echo "build-windows: $1 names no Ed25519 public key" >&2; exit 2; }
    done
    echo "$keys"
}
deps_only=false
update_key=""
unsigned_updates=false
sign_with=""
timestamp_url=""
while [ $# -gt 0 ]; do
    case $1 in
        --deps-only) deps_only=true ;;
        --sign) [ $# -ge 2 ] && [ -f "$2" ] || { echo "build-windows: --sign needs a .pfx file" >&2
                    exit 2; }
                sign_with=$(realpath "$2"); shift ;;
        --timestamp) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
                     timestamp_url=$2; shift ;;
        --update-key) [ $# -ge 2 ] && [ -f "$2" ] || {
                          echo "build-windows: --update-key needs the file of tovasign keygen's line" >&2
                          exit 2; }
                      update_key=$(read_update_key "$2"); shift ;;
        --unsigned-updates) unsigned_updates=true ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
[ -z "$timestamp_url" ] || [ -n "$sign_with" ] || { echo "build-windows: --timestamp without --sign" >&2
                                                      exit 2; }
# Without a key every desk installs whatever answers its update requests.
if ! $deps_only; then
    if [ -n "$update_key" ] && $unsigned_updates; then
        echo "build-windows: --update-key and --unsigned-updates exclude each other" >&2; exit 2
    fi
    if [ -z "$update_key" ] && ! $unsigned_updates; then
        echo "build-windows: give the deployment's --update-key FILE, or --unsigned-updates on purpose" >&2
        exit 2
    fi
fi
cd "$source_dir"

cache=${TOVA_WINDOWS_CACHE:-$HOME/.cache/tova-windows}
prefix=$cache/prefix
jobs=$(nproc)
host_qt=/usr/lib/x86_64-linux-gnu/cmake
toolchain=$source_dir/cmake/mingw-w64-posix.cmake
build=$source_dir/build-windows
dist=$source_dir/dist/windows
started=$(date +%s)

step() { echo "build-windows [$(( $(date +%s) - started )) s]: $*"; }

bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    libz-mingw-w64-dev dpkg-dev autoconf automake libtool ${sign_with:+osslsigncode}

# Debian's sources through an apt configuration of our own, so the machine's stays untouched.
apt_own() {
    apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$cache/apt/sources" \
        -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt/cache" \
        -o Debug::NoLocking=1 "$@"
}

fetch_source() {  # package → prints the unpacked folder
    local package=$1 dir
    dir=$(find "$cache/src" -maxdepth 1 -type d -name "$package-*" | head -n 1)
    if [ -z "$dir" ]; then
        mkdir -p "$cache/apt/sources" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" \
            "$cache/src"
        if [ ! -f "$cache/apt/lists/.updated" ]; then
            for list in /etc/apt/sources.list.d/*.sources; do
                sed 's/^Types:.*/Types: deb-src/' "$list" >"$cache/apt/sources/$(basename "$list")"
            done
            apt_own update >&2
            touch "$cache/apt/lists/.updated"
        fi
        # A mirror may list a security update whose files it does not serve: the newest version
        # it does serve is taken then.
        local version
        for version in "" $(apt-cache -o Dir::Etc::SourceList=/dev/null \
            -o Dir::Etc::SourceParts="$cache/apt/sources" -o Dir::State::Lists="$cache/apt/lists" \
            -o Dir::Cache="$cache/apt/cache" showsrc "$package" 2>/dev/null |
            sed -n 's/^Version: //p' | sort -rV); do
            (cd "$cache/src" && apt_own source --download-only "$package${version:+=$version}" >&2) &&
                break
        done
        (cd "$cache/src" && dpkg-source --no-check -x "$(ls -t "$package"_*.dsc | head -n 1)" >&2)
        dir=$(find "$cache/src" -maxdepth 1 -type d -name "$package-*" | head -n 1)
    fi
    [ -n "$dir" ] || { echo "build-windows: Debian's source of $package is not available" >&2; exit 1; }
    echo "$dir"
}

# Only what the programs load: PNG is Qt's own format, JPEG (Qt's bundled libjpeg) is what
# account pictures usually are, and the Windows platform plugin draws with GDI and its default
# font database, so FreeType, Direct2D with the DirectWrite font database built on it, and the
# widgets, documents and dialogs no window of ours shows stay out of the build (a fifth of its
# steps).
qt_options=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -qt-host-path /usr -release -shared -nomake tests -nomake examples
    -no-opengl -no-dbus -no-icu -schannel -no-openssl
    -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -no-freetype -qt-libjpeg)
qt_features=(-DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite3=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_networklistmanager=OFF
    -DFEATURE_dtls=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_graphicsview=OFF
    -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
    -DFEATURE_filedialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF
    -DFEATURE_wizard=OFF -DFEATURE_undoview=OFF)
# What the cache's stamp holds: the choices, not where this clone lives.
qt_stamp="${qt_options[*]} ${qt_features[*]}"

configure_qt() {
    step "Qt 6 for Windows: configuring ($1)"
    rm -rf "$cache/build-qt" && mkdir -p "$cache/build-qt"
    (cd "$cache/build-qt" && "$1/configure" -prefix "$prefix" "${qt_options[@]}" -- \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQt6HostInfo_DIR="$host_qt/Qt6HostInfo" \
        "${qt_features[@]}") >"$cache/qt-configure.log" 2>&1 || {
        tail -n 40 "$cache/qt-configure.log"; exit 1; }
}

build_qt() {
    [ -f "$prefix/.qt-done" ] && return
    local src
    src=$(fetch_source qt6-base)
    # A build that was interrupted goes on where it stopped.
    [ -f "$cache/build-qt/build.ninja" ] || configure_qt "$src"
    step "Qt 6 for Windows: building (about 1,000 steps; progress in $cache/qt-build.log)"
    cmake --build "$cache/build-qt" -j"$jobs" >>"$cache/qt-build.log" 2>&1 &
    local pid=$!
    while kill -0 $pid 2>/dev/null; do
        sleep 20
        step "Qt: $(grep -o '^\[[0-9]*/[0-9]*\]' "$cache/qt-build.log" | tail -n 1)"
    done
    wait $pid || { tail -n 40 "$cache/qt-build.log"; exit 1; }
    cmake --install "$cache/build-qt" >"$cache/qt-install.log"
    rm -rf "$cache/build-qt"
    echo "$qt_stamp" >"$prefix/.qt-done"
    step "Qt 6 for Windows installed in $prefix"
}

build_jsoncpp() {
    [ -f "$prefix/.jsoncpp-done" ] && return
    local src
    src=$(fetch_source libjsoncpp)
    step "JsonCpp for Windows"
    cmake -S "$src" -B "$cache/build-jsoncpp" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
        -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF >/dev/null
    cmake --build "$cache/build-jsoncpp" -j"$jobs" >/dev/null
    cmake --install "$cache/build-jsoncpp" >/dev/null
    rm -rf "$cache/build-jsoncpp"
    touch "$prefix/.jsoncpp-done"
}

build_sodium() {
    [ -f "$prefix/.sodium-done" ] && return
    local src
    src=$(fetch_source libsodium)
    step "libsodium for Windows"
    [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi >/dev/null 2>&1)
    rm -rf "$cache/build-sodium" && mkdir -p "$cache/build-sodium"
    (cd "$cache/build-sodium" && "$src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
        --disable-shared --enable-static --with-pic --enable-minimal \
        CC=x86_64-w64-mingw32-gcc-posix >/dev/null &&
        make -j"$jobs" >/dev/null && make install >/dev/null)
    rm -rf "$cache/build-sodium"
    touch "$prefix/.sodium-done"
}

build_zstd() {
    [ -f "$prefix/.zstd-done" ] && return
    local src
    src=$(fetch_source libzstd)
    step "libzstd for Windows"
    cmake -S "$src/build/cmake" -B "$cache/build-zstd" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF \
        -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF \
        -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >/dev/null
    cmake --build "$cache/build-zstd" -j"$jobs" >/dev/null
    cmake --install "$cache/build-zstd" >/dev/null
    rm -rf "$cache/build-zstd"
    touch "$prefix/.zstd-done"
}

build_quazip() {
    [ -f "$prefix/.quazip-done" ] && return
    local src
    # Debian lists the Qt 6 flavour but does not serve its files; the Qt 5 flavour carries the
    # same QuaZip 1.4 tarball (same checksum), and the Qt major version is a build option.
    src=$(fetch_source libquazip1-qt5)
    step "QuaZip for Windows"
    # Debian does not serve Qt's compatibility module either: QuaZip gets the text codec from a
    # header of ours instead.
    local compat=$source_dir/tools/windows/core5compat
    install -D -m 644 "$compat/QtCore5Compat/QTextCodec" "$prefix/include/QtCore5Compat/QTextCodec"
    install -D -m 644 -t "$prefix/lib/cmake/Qt6Core5Compat" "$compat"/Qt6Core5Compat*.cmake
    cmake -S "$src" -B "$cache/build-quazip" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DTOVA_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DQUAZIP_QT_MAJOR_VERSION=6 \
        -DQUAZIP_FETCH_LIBS=OFF -DQUAZIP_ENABLE_TESTS=OFF -DQUAZIP_BZIP2=OFF \
        -DQT_HOST_PATH=/usr -DQt6HostInfo_DIR="$host_qt/Qt6HostInfo" >/dev/null
    cmake --build "$cache/build-quazip" -j"$jobs" >/dev/null
    cmake --install "$cache/build-quazip" >/dev/null
    rm -rf "$cache/build-quazip"
    touch "$prefix/.quazip-done"
}

# Libraries built against a Qt of other options are built again with it.
if [ -f "$prefix/.qt-done" ] && [ "$(cat "$prefix/.qt-done")" != "$qt_stamp" ]; then
    step "the cached Qt was built with other options: building the libraries again"
    rm -rf "$prefix"
fi
build_jsoncpp
build_sodium
build_zstd
build_qt
build_quazip
step "Windows libraries ready in $prefix"
$deps_only && exit 0

step "TovaLogin, TovaCrashR and the stand-in client for Windows"
mkdir -p "$build"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTOVA_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQT_HOST_PATH=/usr -DQt6HostInfo_DIR="$host_qt/Qt6HostInfo" \
    -DQt6LinguistTools_DIR="$host_qt/Qt6LinguistTools" >"$build/configure.log" 2>&1 || {
    tail -n 40 "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target TovaLogin TovaCrashR standinclient tovasign \
    plantedplugin

# The installation folder: the programs, every DLL they load (found by walking the import
# tables), Qt's plugins in the folders Qt looks for beside the program and the qt.conf that keeps
# Qt to those folders. The deployment.ini template lies beside it, not in it: the folder is the
# release that tovarelease packs, and a release never carries the desk's own deployment.ini
# (the full installer lays it).
step "deploying $dist"
rm -rf "$dist" && mkdir -p "$dist"/{platforms,tls,imageformats,styles}
cp "$build"/bin/TovaLogin.exe "$build"/bin/TovaCrashR.exe "$dist/"
cp "$prefix"/plugins/platforms/qwindows.dll "$dist/platforms/"
cp "$prefix"/plugins/tls/qschannelbackend.dll "$dist/tls/"
cp "$prefix"/plugins/imageformats/{qgif,qico,qjpeg}.dll "$dist/imageformats/"
cp "$prefix"/plugins/styles/qwindowsvistastyle.dll "$dist/styles/"
dll_folders=("$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$dist"/*.exe "$dist"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    for dll in $(imports "$file"); do
        [ -e "$dist/$dll" ] && continue
        for folder in "${dll_folders[@]}"; do
            if [ -e "$folder/$dll" ]; then
                cp "$folder/$dll" "$dist/"
                pending+=("$dist/$dll")
                break
            fi
        done # not found: a system DLL of Windows
    done
done
cp tools/windows/qt.conf "$dist/"
template=$(dirname "$dist")/deployment.ini
cp tools/windows/deployment.ini "$template"
if [ -n "$update_key" ]; then
    step "deployment.ini: updates signed by $update_key"
    sed -i "s|^; updatePublicKey=.*|updatePublicKey=$update_key|" "$template"
    grep -qx "updatePublicKey=$update_key" "$template" ||
        { echo "build-windows: deployment.ini has no updatePublicKey line to fill" >&2; exit 1; }
fi
if [ -n "$sign_with" ]; then
    step "signing every program and DLL with $(basename "$sign_with")${timestamp_url:+, time stamps from $timestamp_url}"
    # The password goes through a pipe, never onto a command line that other users can list.
    readpass=()
    [ -z "${TOVA_SIGN_PASSWORD:-}" ] || readpass=(-readpass /dev/stdin)
    find "$dist" -type f \( -name '*.exe' -o -name '*.dll' \) -print0 |
        while IFS= read -r -d '' file; do
            printf '%s' "${TOVA_SIGN_PASSWORD:-}" | osslsigncode sign -pkcs12 "$sign_with" \
                "${readpass[@]}" -h sha256 -n Tova ${timestamp_url:+-ts "$timestamp_url"} \
                -in "$file" -out "$file.signed" >/dev/null ||
                { rm -f "$file.signed"; echo "build-windows: could not sign $file" >&2; exit 1; }
            mv "$file.signed" "$file"
        done
fi
(cd "$dist/.." && rm -f tova-windows.zip && zip -qr tova-windows.zip "$(basename "$dist")")
step "done: $dist ($(du -sh "$dist" | cut -f1)), $(dirname "$dist")/tova-windows.zip"
