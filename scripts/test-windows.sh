#!/usr/bin/env bash
# Runs the Windows installation folder that scripts/build-windows.sh deployed under Wine, on a
# virtual display, from a folder whose path holds a blank and characters outside the ANSI code
# page, against the demo's loopback stand-ins: the tour on the first start, the login, a
# mandatory ZIP upgrade that installs and starts the new client, and a crash report that the
# SMTP catcher receives. Screenshots of the Wine windows land in build-windows/screens/.
#   scripts/test-windows.sh
# Exits non-zero when a step fails.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir"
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
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
winepath() { "$wine" winepath "$@" 2>/dev/null; }

work=$(mktemp -d /tmp/tova-windows-XXXXXX)
helpers=()
cleanup() {
    status=$?
    for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
    "$wineserver" -k 2>/dev/null || true
    [ $status -eq 0 ] && rm -rf "$work"
    [ $status -eq 0 ] || echo "test-windows: the run's files stay in $work" >&2
    exit $status
}
trap cleanup EXIT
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

step "stand-ins: version service and package host, SMTP catcher"
"$python" tools/demo/makepackage.py --client "$build/bin/Tova.exe" --version 3.2.10 \
    --media-mib 2 --output "$work/OrraTovaUpgrade3.2.10.zip"
"$python" tools/demo/updatehosts.py --package "$work/OrraTovaUpgrade3.2.10.zip" \
    --port-file "$work/http.port" --log "$work/http.log" --piece-interval-ms 20 &
helpers+=($!)
"$python" tools/demo/smtpcatcher.py --mail-folder "$work/mail" --port-file "$work/smtp.port" &
helpers+=($!)
wait_for_file "$work/http.port" "the version service"
wait_for_file "$work/smtp.port" "the SMTP catcher"

install="$WINEPREFIX/drive_c/users/Иван/Tova 测试"
step "installation folder $(winepath -w "$install")"
mkdir -p "$install"
cp -r "$dist"/. "$install/"
cp "$build/bin/Tova.exe" "$install/"
# The mail host of tova.example is not found here, so packages come from the update server.
cat >"$install/deployment.ini" <<EOF
[launcher]
updateServerUrl=http://127.0.0.1:$(cat "$work/http.port")
[crashreporter]
reportServerHost=127.0.0.1
reportServerPort=$(cat "$work/smtp.port")
reportMailbox=crashreport@tova.example
reportPassword=windows-run-only
EOF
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

step "passed; screenshots and an account of each step in $screens"
