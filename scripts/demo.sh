#!/usr/bin/env bash
# Builds the programs and runs them in a sandbox installation against local stand-ins: a
# version service that offers a mandatory upgrade, a package host reached through the proxy
# setting (it trickles the package so the progress can be watched), an SMTP catcher and the
# stand-in messaging client.
#
#   scripts/demo.sh              the launcher: tour, login window, upgrade, hand-off
#   scripts/demo.sh crash        the crash reporter, and the mail it sends
#   ... --headless               use a virtual display even when $DISPLAY is set
#   ... --scale=2                as on a 200 % screen (QT_SCALE_FACTOR; 1.5 works too)
#
# With $DISPLAY set the program shows on that desktop for you to use. Without one, a scripted
# user works it on a virtual display (Xvfb + xdotool), in English and in simplified Chinese,
# and the run ends by naming the folder of screenshots and of an account of each step.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
python=/usr/bin/python3 # Debian's, with aiosmtpd

form=launcher
headless=no
scale=1
for argument in "$@"; do
    case "$argument" in
    crash) form=crash ;;
    --headless) headless=yes ;;
    --scale=*) scale=${argument#--scale=} ;;
    *)
        echo "usage: scripts/demo.sh [crash] [--headless] [--scale=FACTOR]" >&2
        exit 2
        ;;
    esac
done
[ -n "${DISPLAY:-}" ] || headless=yes

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target TovaLogin TovaCrashR standinclient

work=$(mktemp -d /tmp/tova-demo-XXXXXX)
helpers=()
stop_helpers() {
    for pid in "${helpers[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_helpers EXIT

# A helper writes a file once it is ready; a helper that dies or stalls fails the demo.
wait_for_file() {
    for _ in $(seq 300); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    echo "$2 did not start" >&2
    exit 1
}

start_stand_ins() {
    "$python" tools/demo/makepackage.py --client build/bin/Tova.exe --version 3.2.10 \
        --output "$work/OrraTovaUpgrade3.2.10.zip"
    "$python" tools/demo/updatehosts.py --package "$work/OrraTovaUpgrade3.2.10.zip" \
        --port-file "$work/http.port" --log "$work/http.log" &
    helpers+=($!)
    "$python" tools/demo/smtpcatcher.py --mail-folder "$work/mail" \
        --port-file "$work/smtp.port" &
    helpers+=($!)
    wait_for_file "$work/http.port" "The version service and package host"
    wait_for_file "$work/smtp.port" "The SMTP catcher"
}

# prepare FOLDER LANGUAGE LASTVERSION: an installation folder beside the stand-in client and
# 7-Zip, pointed at the stand-ins, and a home whose settings file holds the language.
prepare() {
    local root=$1
    mkdir -p "$root"/{home/tova,tmp,config,runtime,install}
    chmod 700 "$root/runtime"
    cp build/bin/TovaLogin.exe build/bin/TovaCrashR.exe build/bin/Tova.exe "$root/install/"
    ln -s "$(command -v 7zz)" "$root/install/7z.exe"
    cat >"$root/install/deployment.ini" <<EOF
[launcher]
updateServerUrl=http://update.tova.example
[crashreporter]
reportServerHost=127.0.0.1
reportServerPort=$(cat "$work/smtp.port")
reportMailbox=crashreport@tova.example
reportPassword=demo-only
EOF
    printf '[General]\nlast_lang=%s\n' "$2" >"$root/home/tova/OrraTova"
    [ -z "$3" ] || printf 'lastversion=%s\n' "$3" >>"$root/home/tova/OrraTova"
}

# enter FOLDER: this shell now lives in the sandbox and reaches the web through the stand-in.
enter() {
    export HOME=$1/home TMPDIR=$1/tmp XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/runtime
    export http_proxy=http://127.0.0.1:$(cat "$work/http.port")
    export TOVA_STANDIN_RECORD=$1/client.calls
    [ "$scale" = 1 ] || export QT_SCALE_FACTOR=$scale
    unset no_proxy NO_PROXY HTTP_PROXY all_proxy ALL_PROXY
}

show_results() {
    echo
    echo "Requests the stand-in web servers saw:"
    sed 's/^/  /' "$work/http.log" 2>/dev/null || echo "  none"
    for mail in "$work"/mail/*.txt; do
        [ -e "$mail" ] || continue
        echo "Mail caught from the crash reporter ($mail):"
        sed 's/^/  /' "$mail"
    done
}

run_on_desktop() {
    local root=$work/desktop
    if [ "$form" = launcher ]; then
        prepare "$root" en ""
        (enter "$root" && "$root/install/TovaLogin.exe") || true
        # The launcher ends as soon as it has started the client, which records a moment later.
        for _ in $(seq 30); do
            [ -s "$root/client.calls" ] && break
            sleep 0.1
        done
        echo "Starts of the stand-in client:"
        sed 's/^/  /' "$root/client.calls" 2>/dev/null || echo "  none"
    else
        prepare "$root" en 2.21.038
        (enter "$root" && "$root/install/Tova.exe" --write-crash-files 200000 \
            && "$root/install/TovaCrashR.exe" alice@tova.example 7) || true
    fi
    show_results
}

run_headless() {
    local out=$repo/build/demo
    rm -rf "$out"
    mkdir -p "$out"
    # The screen grows with the scale, so that the tour still fits.
    local screen
    screen=$(awk -v s="$scale" 'BEGIN { printf "%dx%dx24", 1024 * s, 768 * s }')
    # No reset when the last client leaves: the crash reporter starts the launcher right after it
    # ends, and a server in its reset refuses the newcomer.
    timeout 1800 Xvfb -displayfd 5 -screen 0 "$screen" -nolisten tcp -noreset 5>"$work/display" \
        2>"$work/xvfb.log" &
    helpers+=($!)
    wait_for_file "$work/display" "Xvfb"
    printf '# Demo run of %s\n\nEach step as the scripted user saw it.\n\n' "$(date -R)" \
        >"$out/account.md"
    for language in en zh_cn; do
        local root=$work/$language
        local seen=""
        [ "$form" = launcher ] || seen=2.21.038
        prepare "$root" "$language" "$seen"
        (
            enter "$root"
            export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
            if [ "$form" = launcher ]; then
                "$python" tools/demo/scripteduser.py launcher --install "$root/install" \
                    --shots "$out/$language-launcher" --account "$out/account.md" \
                    --title "Launcher, last_lang=$language"
            fi
            "$python" tools/demo/scripteduser.py crash --install "$root/install" \
                --shots "$out/$language-crash" --account "$out/account.md" \
                --title "Crash reporter, last_lang=$language" --mail-folder "$work/mail"
        )
    done
    show_results
    echo
    echo "Screenshots and an account of each step: $out"
    echo "  (start with $out/account.md)"
}

start_stand_ins
if [ "$headless" = yes ]; then
    run_headless
else
    run_on_desktop
fi
