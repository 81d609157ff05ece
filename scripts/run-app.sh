#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it, so that its window opens.
#
# Without a display (DISPLAY unset: a fresh server, a container) the window cannot be shown, so the
# script starts the application on a private X server instead, waits until the window has painted,
# saves a picture of it to build/window.png, ends the application with Ctrl-C (SIGINT) and says
# where the picture is. It exits 0 when the picture shows a painted window, non-zero otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > build/release.configure.log 2>&1 \
    || { cat build/release.configure.log; exit 1; }
if ! cmake --build build/release --target help | grep -x '\.\.\. QuillfenVesk' > /dev/null; then
    cmake --build build/release -j "$(nproc)"
    echo "Built the libraries and tests; this checkout has no application target yet."
    exit 1
fi
cmake --build build/release -j "$(nproc)" --target QuillfenVesk
app="$PWD/build/release/QuillfenVesk"

if [[ -n "${DISPLAY:-}" ]]; then
    exec "$app" "$@"
fi
# A review given on the command line runs on a private X server and prints its own result.
if [[ $# -gt 0 ]]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi

# No display: run on Xvfb and take a picture of the window.
picture="$PWD/build/window.png"
xvfb_errors="$PWD/build/window-xvfb.log"
rm -f "$picture"
echo "No DISPLAY: starting the application on a private X server (Xvfb) to take a picture of its window."

# Runs on the private server: start the application, wait for its window to paint, grab the window,
# then end the application with SIGINT as Ctrl-C would.
on_private_server() {
    local app=$1 picture=$2 shot=$2.tmp.png
    "$app" &
    local pid=$! window="" colours=0 deadline=$((SECONDS + 90))
    while [[ $SECONDS -lt $deadline ]] && kill -0 "$pid" 2> /dev/null; do
        [[ -n "$window" ]] || window=$(xdotool search --onlyvisible --name '^QuillFen Audio VESK$' 2> /dev/null | head -n 1 || true)
        if [[ -n "$window" ]] && import -window "$window" "$shot" 2> /dev/null; then
            # One flat colour means nothing has been drawn yet.
            colours=$(convert "$shot" -format '%k' info: 2> /dev/null || echo 0)
            if [[ $colours -gt 16 ]]; then
                mv -f "$shot" "$picture"
                break
            fi
        fi
        sleep 0.5
    done
    rm -f "$shot"
    if ! kill -0 "$pid" 2> /dev/null; then
        local code=0
        wait "$pid" || code=$?
        echo "The application ended by itself (exit code $code) before its window painted; another copy may be running (only one window is allowed)." >&2
        return 3
    fi
    kill -INT "$pid"
    local waited=0
    while kill -0 "$pid" 2> /dev/null && [[ $waited -lt 100 ]]; do sleep 0.1; waited=$((waited + 1)); done
    if kill -0 "$pid" 2> /dev/null; then
        kill -KILL "$pid"
        echo "The application did not end within 10 seconds of SIGINT." >&2
        return 4
    fi
    local code=0
    wait "$pid" || code=$?
    if [[ -z "$window" ]]; then
        echo "No window titled \"QuillFen Audio VESK\" appeared within 90 seconds." >&2
        return 5
    fi
    if [[ ! -f "$picture" ]]; then
        echo "The window appeared but never painted (its picture stayed one flat colour; $colours colours)." >&2
        return 6
    fi
    if [[ $code -ne 0 ]]; then
        echo "The application ended with exit code $code after SIGINT." >&2
        return 7
    fi
}

status=0
xvfb-run -a -e "$xvfb_errors" -s "-screen 0 1920x1080x24" \
    bash -c "$(declare -f on_private_server); on_private_server \"\$@\"" on-private-server "$app" "$picture" || status=$?
if [[ $status -ne 0 ]]; then
    echo "FAILED: the window could not be shown on the private X server (status $status; Xvfb errors in $xvfb_errors)."
    exit 1
fi
echo "The window painted; its picture is $picture ($(identify -format '%wx%h' "$picture"))."
echo "To see the real window, run scripts/run-app.sh on a desktop (with DISPLAY set)."
