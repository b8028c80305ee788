#!/usr/bin/env bash
# Runs the Windows installation folder that scripts/build-windows.sh deployed under Wine, on a
# virtual display, from a folder whose path holds a blank and characters outside the ANSI code
# page, against the demo's loopback stand-ins: the tour on the first start, the login, a
# mandatory ZIP upgrade that installs and starts the new client, and a crash report that the
# SMTP catcher receives. Then two upgrades that only a Windows desk can spoil, each on a desk and
# in an installation folder of its own: another program holds a file that the package replaces,
# and the folder must come back byte for byte; a package brings a new launcher that needs a new
# DLL, and the installed launcher must start afterwards. Screenshots of the Wine windows land in
# build-windows/screens/.
# Before that it checks the folder itself: both programs carry the release of CMakeLists.txt in
# their version resources and answer it to --version, the qt.conf is in place, and with
# --signed-by every .exe and .dll carries an Authenticode signature of that certificate, with
# --time-stamped-by also a time stamp of that authority. The
# desks have the fonts of a Windows desk (tools/windows/desk-fonts.reg), a plugin planted above
# the installation folder must never load, and the login window must show a JPEG avatar and
# hold the typed texts inside its fields at 100, 150 and 200 %. Last, tovarelease's delta from the
# installed release to the next one upgrades a desk, which downloads the delta alone, and a delta
# with one byte changed brings the full package; either way the folder holds the new release.
# Every release offered is published by tovarelease. When the folder's deployment.ini names an
# updatePublicKey, --release-key gives the secret key that signs those releases (package, deltas
# and release statement), and two more desks must refuse a package whose signature is missing
# and one signed by another key, their folders left as they were.
#   scripts/test-windows.sh [--signed-by CERTIFICATE.pem [--time-stamped-by AUTHORITY.pem]]
#                           [--release-key SECRET.key]
# Exits non-zero when a step fails.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir"
usage="usage: scripts/test-windows.sh [--signed-by CERTIFICATE.pem [--time-stamped-by AUTHORITY.pem]] [--release-key SECRET.key]"
signed_by=""
time_stamped_by=""
release_key=""
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] && [ -f "$2" ] || { echo "$usage" >&2; exit 2; }
    case $1 in
        --signed-by) signed_by=$(realpath "$2") ;;
        --time-stamped-by) time_stamped_by=$(realpath "$2") ;;
        --release-key) release_key=$(realpath "$2") ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
    shift 2
done
[ -z "$time_stamped_by" ] || [ -n "$signed_by" ] || { echo "$usage" >&2; exit 2; }
bash scripts/install-deps.sh fonts-liberation2 fonts-wqy-microhei ${signed_by:+osslsigncode}
python=/usr/bin/python3 # Debian's, with aiosmtpd and PIL
dist=$source_dir/dist/windows
build=$source_dir/build-windows
screens=$build/screens
started=$(date +%s)
step() { echo "test-windows [$(( $(date +%s) - started )) s]: $*"; }
fail() { echo "test-windows: FAILED: $*" >&2; exit 1; }

[ -x "$dist/TovaLogin.exe" ] || [ -f "$dist/TovaLogin.exe" ] ||
    fail "no $dist/TovaLogin.exe: run scripts/build-windows.sh first"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || fail "no wine64"
tovarelease=$source_dir/build/bin/tovarelease
tovasign=$source_dir/build/bin/tovasign
if [ ! -x "$tovarelease" ] || [ ! -x "$tovasign" ]; then
    # After build-windows.sh alone: the Linux release tools, built here.
    tools_log=$(mktemp /tmp/tova-release-tools-XXXXXX.log)
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >"$tools_log" 2>&1 ||
        { cat "$tools_log" >&2; fail "configuring the Linux build"; }
    cmake --build build --target tovarelease tovasign >>"$tools_log" 2>&1 ||
        { cat "$tools_log" >&2; fail "building tovarelease and tovasign"; }
    rm -f "$tools_log"
fi
# The release folder holds no deployment.ini: the build lays its template beside it.
template=$(dirname "$dist")/deployment.ini
update_key_line=$(grep '^updatePublicKey=' "$template" || true)
[ -z "$update_key_line" ] || [ -n "$release_key" ] ||
    fail "$template names an updatePublicKey: give --release-key"

wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
winepath() { "$wine" winepath "$@" 2>/dev/null; }

work=$(mktemp -d /tmp/tova-windows-XXXXXX)
helpers=()
desks=("$work/prefix")
cleanup() {
    status=$?
    for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for desk in "${desks[@]}"; do WINEPREFIX=$desk "$wineserver" -k 2>/dev/null || true; done
    [ $status -eq 0 ] && rm -rf "$work"
    [ $status -eq 0 ] || echo "test-windows: the run's files stay in $work" >&2
    exit $status
}
trap cleanup EXIT
install_phase() {  # what the launcher's log of the current prefix says of its last upgrade
    local log
    log=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Tova/logs/TovaLogin.log' \
        -print -quit)
    "$python" - "$log" <<'EOF'
import datetime, sys
stamps = {}
for line in open(sys.argv[1], encoding="utf-8"):
    for key, text in (("renamed", " Installed "), ("started", " Starting Tova.exe ")):
        if text in line:
            stamps[key] = datetime.datetime.fromisoformat(line.split(" ", 1)[0])
if stamps.get("renamed") and stamps.get("started"):
    print("%.2f s from the last rename to the client's start"
          % (stamps["started"] - stamps["renamed"]).total_seconds())
else:
    print("no installation followed by the client's start in the log")
EOF
}
wait_for_file() {
    for _ in $(seq 300); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    fail "$2 did not start"
}

# An English desk: ANSI code page 1252, so the folder's Cyrillic and Chinese are outside it.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset http_proxy HTTP_PROXY https_proxy no_proxy NO_PROXY all_proxy ALL_PROXY

step "virtual display and Wine prefix"
timeout 1800 Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" \
    2>"$work/xvfb.log" &
helpers+=($!)
wait_for_file "$work/display" "Xvfb"
export DISPLAY=:$(cat "$work/display")
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
"$wine" regedit /S "$(winepath -w tools/windows/desk-fonts.reg)"
"$wineserver" -w
step "the installation folder: versions, qt.conf${signed_by:+, signatures}"
release=$(sed -n 's/^project(Tova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release=$(echo "$release.0.0.0" | cut -d. -f1-4)
[ "$release" != "0.0.0.0" ] || fail "no release in CMakeLists.txt"
versionresource=$work/versionresource
g++ -std=c++17 -O1 -Iplatform -o "$versionresource" tools/windows/versionresource.cpp \
    platform/versionrecord.cpp
company=$(sed -n 's/^set(TOVA_COMPANY_NAME "\([^"]*\)".*/\1/p' CMakeLists.txt)
version_string() {  # program, name: a value of its version resource's strings (UTF-16)
    "$python" - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
key = sys.argv[2].encode("utf-16-le") + b"\0\0"
at = data.find(key) + len(key)
at += -at % 4  # the value starts on a 32-bit boundary
end = at
while data[end:end + 2] not in (b"\0\0", b""):
    end += 2
print(data[at:end].decode("utf-16-le") if at >= len(key) else "")
EOF
}
for program in TovaLogin TovaCrashR; do
    versions=$("$versionresource" "$dist/$program.exe") || fail "$program.exe: $versions"
    [ "$versions" = "$release $release" ] ||
        fail "$program.exe carries file and product version $versions, not $release"
    [ "$(version_string "$dist/$program.exe" CompanyName)" = "$company" ] ||
        fail "$program.exe names no publisher $company"
    [[ "$(version_string "$dist/$program.exe" LegalCopyright)" == "Copyright (C) 20"*" $company" ]] ||
        fail "$program.exe carries no copyright of $company"
    answer=$("$wine" "$dist/$program.exe" --version 2>/dev/null | tr -d '\r')
    [ "$answer" = "$program $release" ] || fail "$program.exe --version answers '$answer'"
done
cmp -s "$dist/qt.conf" tools/windows/qt.conf || fail "no qt.conf beside the programs"
if [ -n "$signed_by" ]; then
    count=0
    while IFS= read -r -d '' file; do
        osslsigncode verify -CAfile "$signed_by" ${time_stamped_by:+-TSA-CAfile "$time_stamped_by"} \
            -in "$file" >"$work/verify.log" 2>&1 ||
            { cat "$work/verify.log" >&2; fail "no valid signature: $file"; }
        [ -z "$time_stamped_by" ] ||
            grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log" ||
            { cat "$work/verify.log" >&2; fail "no valid time stamp: $file"; }
        count=$((count + 1))
    done < <(find "$dist" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
    step "$count programs and DLLs carry valid signatures of $(basename "$signed_by")${time_stamped_by:+, time-stamped by $(basename "$time_stamped_by")}"
fi
step "TovaLogin.exe and TovaCrashR.exe are $release"
# The faults run on desks of their own, copies of this fresh one, where no user has signed in.
signed_desks=()
[ -z "$update_key_line" ] || signed_desks=(unsigned-package re-signed-package)
for desk in held-file next-launcher delta damaged-delta "${signed_desks[@]}"; do
    cp -a "$WINEPREFIX" "$work/$desk"
    desks+=("$work/$desk")
done

step "stand-ins: version service and package host, SMTP catcher"
# Published as a deployment publishes: with its key, signed, with the statement of the versions
# that may log in (those the stand-in service names besides).
signing=()
[ -z "$release_key" ] || signing=(--key "$release_key" --min-version 3.0.0 --max-version 3.9.0)
publish() {  # output folder, new release (folder or ZIP package)[, earlier version, release]...
    local out=$1
    shift
    "$tovarelease" "${signing[@]}" "$out" 3.2.10 "$@" >"$out.tovarelease.log" 2>&1 ||
        { cat "$out.tovarelease.log" >&2; fail "tovarelease $out"; }
}
serve() {  # published folder, port file, log
    "$python" tools/windows/deltahosts.py --published "$1" --port-file "$2" --log "$3" \
        --piece-interval-ms 20 &
    helpers+=($!)
}
"$python" tools/demo/makepackage.py --client "$build/bin/Tova.exe" --version 3.2.10 \
    --media-mib 2 --output "$work/OrraTovaUpgrade3.2.10.zip"
publish "$work/release" "$work/OrraTovaUpgrade3.2.10.zip"
serve "$work/release" "$work/http.port" "$work/http.log"
"$python" tools/demo/smtpcatcher.py --mail-folder "$work/mail" --port-file "$work/smtp.port" &
helpers+=($!)
wait_for_file "$work/http.port" "the version service"
wait_for_file "$work/smtp.port" "the SMTP catcher"

new_installation() {  # folder, port file of the version service
    step "installation folder $(winepath -w "$1")"
    mkdir -p "$1"
    cp -r "$dist"/. "$1/"
    cp "$build/bin/Tova.exe" "$1/"
    # The mail host of tova.example is not found here, so packages come from the update server.
    cat >"$1/deployment.ini" <<EOF
[launcher]
updateServerUrl=http://127.0.0.1:$(cat "$2")
$update_key_line
[crashreporter]
reportServerHost=127.0.0.1
reportServerPort=$(cat "$work/smtp.port")
reportMailbox=crashreport@tova.example
reportPassword=windows-run-only
EOF
}

install="$WINEPREFIX/drive_c/users/Иван/Tova 测试"
new_installation "$install" "$work/http.port"
# A plugin planted where Qt would search without the installation's qt.conf: in the folder
# above the installation, a lib\libQt6Core.a makes Qt take that folder for its own and look for
# plugins in its plugins folder. No program of this desk may load it.
planted=$(dirname "$install")
mkdir -p "$planted/lib" "$planted/plugins/imageformats"
touch "$planted/lib/libQt6Core.a"
cp "$build/bin/plantedplugin.dll" "$planted/plugins/imageformats/"
export TOVA_PLANTED_RECORD
TOVA_PLANTED_RECORD=$(winepath -w "$work/planted.record")
export TOVA_STANDIN_RECORD
TOVA_STANDIN_RECORD=$(winepath -w "$work/client.calls")

rm -rf "$screens" && mkdir -p "$screens"
account=$screens/account.md
printf '# Windows build under Wine, %s\n\n' "$(date -R)" >"$account"

step "launcher: tour, login, mandatory upgrade, hand-off"
"$python" tools/demo/scripteduser.py launcher --install "$install" --run-with "$wine" \
    --shots "$screens/launcher" --account "$account" --title "TovaLogin.exe under Wine" ||
    fail "the launcher's journey (see $account)"
# The launcher ends as soon as it has asked the shell to start the client, which under Wine takes
# a moment to come up and write its record.
wait_for_file "$work/client.calls" "the client"
step "launcher: install phase, $(install_phase)"
sleep 1
"$python" - "$work/client.calls" "$install/Tova.exe" <<'EOF' || fail "the hand-off"
import json, sys
sys.path.insert(0, "tools/demo")
import versionrecord
starts = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
assert len(starts) == 1, "the client was started %d times: %r" % (len(starts), starts)
assert starts[0][:2] == ["alice@tova.example", "Open-Sesame7"], starts[0]
version = versionrecord.version(open(sys.argv[2], "rb").read())
assert version == "3.2.10.0", "installed client is %s" % version
print("hand-off:", starts[0][0], "<password>", *starts[0][2:], "- client", version)
EOF

step "crash reporter: the report mail"
"$python" tools/demo/scripteduser.py crash --install "$install" --run-with "$wine" \
    --shots "$screens/crash" --account "$account" --title "TovaCrashR.exe under Wine" \
    --mail-folder "$work/mail" || fail "the crash reporter's journey (see $account)"
grep -l "tovacrash.dmp" "$work"/mail/*.txt >/dev/null 2>&1 || fail "no report mail arrived"

step "login window: a JPEG avatar, and the typed texts inside their fields at 100, 150 and 200 %"
# The signed-in user's account file names no password, so the window waits with the name filled
# in; the client keeps the account's picture, here a photograph, as a JPEG without extension.
settings=$(find "$WINEPREFIX/drive_c/users" -path '*/tova/OrraTova' -print -quit)
[ -n "$settings" ] || fail "the launcher wrote no settings file"
accounts=$(dirname "$settings")/accounts/alice@tova.example
mkdir -p "$accounts/avatars"
cat >"$accounts/config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<tovaconf version="1.0">
 <accounts>
  <account auto="false">
   <jid>alice@tova.example</jid>
   <laststatus>1</laststatus>
  </account>
 </accounts>
</tovaconf>
XML
"$python" - "$accounts/avatars/alice_at_tova_example" <<'PHOTO'
import random, sys
from PIL import Image
random.seed(7)
# Orange to red with a photograph's noise: no colour of the default picture.
picture = Image.new("RGB", (96, 96))
picture.putdata([(225 + random.randint(-20, 20), 150 - y + random.randint(-20, 20),
                  40 + random.randint(-20, 20)) for y in range(96) for _ in range(96)])
picture.save(sys.argv[1], "JPEG", quality=85)
PHOTO
"$python" tools/windows/loginfields.py --install "$install" --run-with "$wine" \
    --wineserver "$wineserver" --shots "$screens/login" --account "$account" --scales 1 1.5 2 ||
    fail "the login window (see $account)"
[ ! -e "$work/planted.record" ] ||
    fail "a program loaded the plugin planted beside the installation folder"
step "plugins: the one planted beside the installation folder was never loaded"

# The next launcher in miniature: a program that Windows starts only beside tovanext.dll.
step "faults: a package whose new launcher needs a DLL that only the package carries"
next=$work/next
mkdir -p "$next/alone"
x86_64-w64-mingw32-gcc -O2 -s -shared -o "$next/tovanext.dll" tools/windows/nextlauncher/tovanext.c
x86_64-w64-mingw32-gcc -O2 -s -municode -o "$next/TovaLogin.exe" \
    tools/windows/nextlauncher/main.c "$next/tovanext.dll"
next_line="TovaLogin.exe 3.2.10 started with tovanext.dll"
cp "$next/TovaLogin.exe" "$next/alone/"
# Without the DLL beside it (nor in the current folder, which Windows searches too) it must not
# start, or the run below would prove nothing.
if (cd "$next/alone" && TOVA_NEXT_LAUNCHER_RECORD=$(winepath -w "$next/alone.record") \
    "$wine" TovaLogin.exe >/dev/null 2>&1) || [ -e "$next/alone.record" ]; then
    fail "the new launcher starts without tovanext.dll"
fi
"$python" tools/demo/makepackage.py --client "$build/bin/Tova.exe" --version 3.2.10 \
    --media-mib 2 --add TovaLogin.exe "$next/TovaLogin.exe" --add tovanext.dll \
    "$next/tovanext.dll" --output "$next/OrraTovaUpgrade3.2.10.zip"
publish "$next/release" "$next/OrraTovaUpgrade3.2.10.zip"
serve "$next/release" "$next/http.port" "$next/http.log"
wait_for_file "$next/http.port" "the second version service"

listing() {  # every folder and file below $1, files with their size and SHA-256, but the lock
    # file that the launchers keep in the folder
    (cd "$1" && find . -mindepth 1 ! -path ./.tovalogin.lock -print0 | LC_ALL=C sort -z |
        while IFS= read -r -d '' path; do
            if [ -d "$path" ]; then
                echo "folder $path"
            else
                echo "$(stat -c %s "$path") $(sha256sum <"$path" | cut -c1-64) $path"
            fi
        done)
}

step "held file: another program holds media/intro.bin without delete sharing"
export WINEPREFIX=$work/held-file
held="$WINEPREFIX/drive_c/users/Иван/Tova held file"
new_installation "$held" "$next/http.port"
mkdir -p "$held/media"
head -c 1048576 /dev/urandom >"$held/media/intro.bin" # the media of the version before
listing "$held" >"$work/held.before"
# A copy of the stand-in client outside the installation holds the file, as a scanner would,
# for far longer than the installation's patience of 2 s; it is ended once the dialog is seen.
holder=$WINEPREFIX/drive_c/holder
mkdir -p "$holder"
cp "$build/bin/Tova.exe" "$dist"/*.dll "$holder/"
"$wine" "$(winepath -w "$holder/Tova.exe")" --hold-file "$(winepath -w "$held/media/intro.bin")" \
    120000 >"$work/holder.out" 2>"$work/holder.err" &
holder_pid=$!
helpers+=("$holder_pid")
wait_for_file "$work/holder.out" "the holder"
grep -q '^holding ' "$work/holder.out" || fail "the holder: $(cat "$work/holder.out")"
TOVA_STANDIN_RECORD=$(winepath -w "$work/held.calls") "$python" tools/demo/scripteduser.py \
    launcher --expect-failure --install "$held" --run-with "$wine" --shots "$screens/held-file" \
    --account "$account" --title "A held file fails the upgrade" ||
    fail "the upgrade with a held file did not fail as it should (see $account)"
kill -0 "$holder_pid" 2>/dev/null || fail "the holder ended before the installation did"
log=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Tova/logs/TovaLogin.log' -print -quit)
grep -q "Could not move .*/media/intro.bin aside" "$log" ||
    fail "the upgrade failed, but not on the held file (see $log)"
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
listing "$held" >"$work/held.after"
diff "$work/held.before" "$work/held.after" >&2 ||
    fail "the installation folder changed although the upgrade failed (above: before, after)"
leftovers=$(find "$held" -maxdepth 1 \( -name '.tova-install*' -o -name '.tova-unpack-*' \))
[ -z "$leftovers" ] || fail "left in the installation folder: $leftovers"
step "held file: the upgrade failed; $(wc -l <"$work/held.after") entries, each as before"

step "new launcher: the package's TovaLogin.exe with its tovanext.dll"
export WINEPREFIX=$work/next-launcher
fresh="$WINEPREFIX/drive_c/users/Иван/Tova next launcher"
new_installation "$fresh" "$next/http.port"
TOVA_STANDIN_RECORD=$(winepath -w "$work/next.calls") "$python" tools/demo/scripteduser.py \
    launcher --install "$fresh" --run-with "$wine" --shots "$screens/next-launcher" \
    --account "$account" --title "A new launcher with a new DLL" ||
    fail "the upgrade with a new launcher (see $account)"
wait_for_file "$work/next.calls" "the client after the upgrade with a new launcher"
step "new launcher: install phase, $(install_phase)"
[ ! -e "$fresh/TovaLogin.exe.tmp" ] ||
    fail "the new launcher waits as TovaLogin.exe.tmp instead of replacing the running one"
cmp -s "$fresh/TovaLogin.exe" "$next/TovaLogin.exe" || fail "TovaLogin.exe is not the new one"
cmp -s "$fresh/tovanext.dll" "$next/tovanext.dll" || fail "tovanext.dll was not installed"
# As the crash reporter's restart or the user's next double-click would start it.
TOVA_NEXT_LAUNCHER_RECORD=$(winepath -w "$work/next.record") \
    "$wine" "$(winepath -w "$fresh/TovaLogin.exe")" || fail "the installed launcher did not run"
[ "$(cat "$work/next.record" 2>/dev/null)" = "$next_line" ] ||
    fail "the installed launcher did not record its start"
step "new launcher: installed with its DLL, and it runs: $next_line"

step "delta: tovarelease publishes 3.2.10 with a delta from the installed 2.21.38"
old=$work/releases/2.21.38
new=$work/releases/3.2.10
# Beside the programs the installed release holds media that stays, which makes the package far
# larger than the delta; a data file that changes whole, which makes the delta larger than the
# 1 MiB a download shows its progress from; and a file that the new release drops. The new one
# also brings its client and a new file.
mkdir -p "$old/media" "$old/data"
cp "$build/bin/Tova.exe" "$old/"
head -c 4194304 /dev/urandom >"$old/media/intro.bin"
head -c 1572864 /dev/urandom >"$old/data/phrases.bin"
echo "shipped with 2.21.38 only" >"$old/gone.txt"
cp -r "$old" "$new"
rm "$new/gone.txt"
head -c 1572864 /dev/urandom >"$new/data/phrases.bin"
echo "new in 3.2.10" >"$new/data/greeting.txt"
"$python" - "$new/Tova.exe" <<'EOF'
import sys
sys.path.insert(0, "tools/demo")
import versionrecord
with open(sys.argv[1], "r+b") as client:
    stamped = versionrecord.stamped(client.read(), "3.2.10")
    client.seek(0)
    client.write(stamped)
EOF
publish "$work/published" "$new" 2.21.38 "$old"
delta_path=/tovadownload/OrraTovaDelta2.21.38-3.2.10.delta
package_path=/tovadownload/OrraTovaUpgrade3.2.10.zip
# The same release with one byte of the delta changed; the reply keeps the genuine SHA-256.
cp -r "$work/published" "$work/damaged"
"$python" - "$work/damaged${delta_path#/tovadownload}" <<'EOF'
import sys
delta = bytearray(open(sys.argv[1], "rb").read())
delta[len(delta) // 2] ^= 0x20
open(sys.argv[1], "wb").write(delta)
EOF
for published in published damaged; do
    serve "$work/$published" "$work/$published.port" "$work/$published.log"
    wait_for_file "$work/$published.port" "the version service of $published"
done
requests() {  # host's log, path: how often it was asked for
    cat "$1" 2>/dev/null | grep -c "\"GET [^ ]*$2 " || true
}

internet_settings() {  # proxy: the desk's connection settings with that proxy, in hex
    # A header (version, counter, flags: direct and proxy), the proxy, no bypass, no script.
    printf '460000000000000003000000%02x000000' "${#1}"
    printf %s "$1" | od -An -tx1 | tr -d ' \n'
    printf '0000000000000000'
}
delta_upgrade() {  # desk, published folder, title[, dropped file]: 2.21.38 becomes 3.2.10
    export WINEPREFIX=$work/$1
    local folder="$WINEPREFIX/drive_c/users/Иван/Tova $1"
    new_installation "$folder" "$work/$2.port"
    cp -r "$old"/. "$folder/"
    # The delta comes from the domain's mail host first, here the stand-in behind the desk's
    # proxy setting: a mail host that is not found costs the delta, and the package follows.
    local proxy=127.0.0.1:$(cat "$work/$2.port")
    "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
        /v DefaultConnectionSettings /t REG_BINARY /f /d "$(internet_settings "$proxy")" >/dev/null
    # What the folder must hold afterwards: the new release over the old, without the file it
    # drops when a delta removes it (the full package leaves it), and nothing else: no
    # .tova-unpack-* folder either.
    cp -a "$folder" "$work/$1.expected"
    cp -r "$new"/. "$work/$1.expected/"
    [ $# -lt 4 ] || rm "$work/$1.expected/$4"
    TOVA_STANDIN_RECORD=$(winepath -w "$work/$1.calls") "$python" tools/demo/scripteduser.py \
        launcher --install "$folder" --run-with "$wine" --shots "$screens/$1" \
        --account "$account" --title "$3" || fail "$3 (see $account)"
    wait_for_file "$work/$1.calls" "the client after $3"
    step "$3: install phase, $(install_phase)"
    [ "$(wc -l <"$work/$1.calls")" = 1 ] ||
        fail "$3: the client started $(wc -l <"$work/$1.calls") times"
    listing "$work/$1.expected" >"$work/$1.expected.listing"
    listing "$folder" >"$work/$1.listing"
    diff "$work/$1.expected.listing" "$work/$1.listing" >&2 ||
        fail "$3: the installation folder is not 3.2.10 (above: expected, found)"
}

step "delta: the desk downloads the delta alone and ends with 3.2.10"
delta_upgrade delta published "A delta upgrade" gone.txt
[ "$(requests "$work/published.log" "$delta_path")" = 1 ] ||
    fail "the delta was asked for $(requests "$work/published.log" "$delta_path") times"
[ "$(requests "$work/published.log" "$package_path")" = 0 ] ||
    fail "the full package was downloaded although the delta applied"
step "delta: $(stat -c %s "$work/published${delta_path#/tovadownload}") bytes in place of" \
    "$(stat -c %s "$work/published${package_path#/tovadownload}"); the folder is 3.2.10," \
    "its client started once"

step "delta: a damaged delta, one byte changed, brings the full package"
delta_upgrade damaged-delta damaged "A damaged delta"
[ "$(requests "$work/damaged.log" "$delta_path")" = 1 ] ||
    fail "the damaged delta was asked for $(requests "$work/damaged.log" "$delta_path") times"
[ "$(requests "$work/damaged.log" "$package_path")" = 1 ] ||
    fail "the full package was asked for $(requests "$work/damaged.log" "$package_path") times"
step "delta: the damaged delta was fetched once, then the package; the folder is 3.2.10," \
    "its client started once"

refused_upgrade() {  # desk, published folder, title: the upgrade fails, the folder stays
    export WINEPREFIX=$work/$1
    local folder="$WINEPREFIX/drive_c/users/Иван/Tova $1"
    serve "$work/$2" "$work/$2.port" "$work/$2.log"
    wait_for_file "$work/$2.port" "the version service of $2"
    new_installation "$folder" "$work/$2.port"
    listing "$folder" >"$work/$1.before"
    TOVA_STANDIN_RECORD=$(winepath -w "$work/$1.calls") "$python" tools/demo/scripteduser.py \
        launcher --expect-failure --install "$folder" --run-with "$wine" --shots "$screens/$1" \
        --account "$account" --title "$3" || fail "$3 was not refused (see $account)"
    [ ! -e "$work/$1.calls" ] || fail "$3: the client was started"
    [ "$(requests "$work/$2.log" "$package_path")" -ge 1 ] || fail "$3: never downloaded"
    listing "$folder" >"$work/$1.after"
    diff "$work/$1.before" "$work/$1.after" >&2 || fail "$3: the installation folder changed"
    local log
    log=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Tova/logs/TovaLogin.log' \
        -print -quit)
    grep -q "Signature of .*$package_path does not verify" "$log" ||
        fail "$3 failed, but not on its signature (see $log)"
}

if [ -n "$update_key_line" ]; then
    step "signed updates: a package without its signature is refused"
    cp -r "$work/release" "$work/unsigned"
    rm "$work/unsigned${package_path#/tovadownload}.sig"
    refused_upgrade unsigned-package unsigned "A package without its signature"
    step "signed updates: refused; the folder is as it was, the client not started"

    step "signed updates: a package re-signed with another key is refused"
    cp -r "$work/release" "$work/re-signed"
    "$tovasign" keygen "$work/other.key" >/dev/null
    # The very package the statement names, so that only its signature can refuse it.
    "$tovasign" sign "$work/other.key" "$work/re-signed${package_path#/tovadownload}" >/dev/null
    refused_upgrade re-signed-package re-signed "A package signed with another key"
    step "signed updates: refused; the folder is as it was, the client not started"
else
    step "signed updates: not tried, $template names no updatePublicKey"
fi

step "passed; screenshots and an account of each step in $screens"
