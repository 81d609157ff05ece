#!/usr/bin/env bash
# Starts the application on a private X server with a temporary HOME and checks what a user would
# see: exactly one top-level window, titled "QuillFen Audio VESK", 1800 x 940 on a 1920 x 1080
# screen, shown once (no other window flashes up before it); a review runs beside it; a second plain
# start gives way (exit 0, no second window); and Ctrl-C (SIGINT) ends the first instance with exit
# code 0 within a few seconds.
# Usage: scripts/smoke-window.sh PROGRAM
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
program=$(realpath -e -- "$1")
run=$(realpath -e -- "$(mktemp -d "${TMPDIR:-/tmp}/vesk-smoke.XXXXXX")")
trap 'rm -rf -- "$run"' EXIT
mkdir -p "$run/home/.config"

# Runs on the private server; prints one line per check and returns non-zero at the first failure.
on_private_server() {
    local program=$1 title="QuillFen Audio VESK"
    # The application's own output goes with every failure: a sanitizer report or a crash shows there.
    fail() {
        echo "FAILED: $*"
        [[ -n "${pid:-}" ]] && kill -KILL "$pid" 2> /dev/null
        [[ -s first.out ]] && { echo "--- the application's output ---"; cat first.out; }
        return 1
    }
    viewable_top_level() {
        local id
        for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
            xwininfo -id "$id" 2> /dev/null | grep -q 'Map State: IsViewable' && echo "$id"
        done
        return 0
    }

    # Watches what is shown on the screen; a property set on the root window tells when it listens.
    # Under load a first client can fail to connect to the new server: start it again until it listens.
    local watcher="" probe=$SECONDS
    : > xev.out
    while ! grep -q '^PropertyNotify' xev.out && [[ $SECONDS -lt $((probe + 30)) ]]; do
        if [[ -z "$watcher" ]] || ! kill -0 "$watcher" 2> /dev/null; then
            xev -root -event substructure -event property > xev.out 2>&1 &
            watcher=$!
        fi
        xprop -root -f VESK_SMOKE_PROBE 8s -set VESK_SMOKE_PROBE 1 2> /dev/null || true
        sleep 0.1
    done
    grep -q '^PropertyNotify' xev.out || { cat xev.out; fail "xev did not start on the private X server"; return 1; }

    "$program" > first.out 2>&1 &
    pid=$!
    local window="" deadline=$((SECONDS + 60))
    while [[ -z "$window" && $SECONDS -lt $deadline ]] && kill -0 "$pid" 2> /dev/null; do
        window=$(xdotool search --onlyvisible --name "^$title\$" 2> /dev/null | head -n 1 || true)
        [[ -n "$window" ]] || sleep 0.2
    done
    [[ -n "$window" ]] || { fail "no window titled \"$title\" appeared within 60 seconds"; return 1; }

    local windows info
    windows=$(viewable_top_level)
    [[ $(wc -w <<< "$windows") -eq 1 ]] || fail "expected one top-level window, found: $windows" || return 1
    info=$(xwininfo -id "$windows")
    grep -qF "\"$title\"" <<< "$info" || fail "the top-level window is not titled \"$title\": $info" || return 1
    local width height
    width=$(awk '/^ *Width:/ { print $2 }' <<< "$info")
    height=$(awk '/^ *Height:/ { print $2 }' <<< "$info")
    [[ "$width" == 1800 && "$height" == 940 ]] || fail "the window is ${width}x${height}, expected 1800x940" || return 1
    echo "ok: one window \"$title\", ${width}x${height}"

    local code=0 summary="Vesk lifetime review: PASS (active/completed/polled shutdown)"
    timeout 120 "$program" --lifetime-review > review.out 2>&1 || code=$?
    [[ $code -eq 0 && "$(tail -n 1 review.out)" == "$summary" ]] \
        || { cat review.out; fail "a review beside the window ended with exit code $code"; return 1; }
    echo "ok: a review ran beside the window"

    code=0
    timeout 20 "$program" > second.out 2>&1 || code=$?
    [[ $code -eq 0 ]] || { cat second.out; fail "a second start ended with exit code $code, expected 0"; return 1; }
    windows=$(viewable_top_level)
    [[ $(wc -w <<< "$windows") -eq 1 ]] \
        || fail "a second start left these top-level windows: $windows" || return 1
    kill -0 "$pid" 2> /dev/null || fail "the first instance ended when the second started" || return 1
    echo "ok: a second start gave way (exit 0, still one window)"

    local started=$SECONDS
    kill -INT "$pid"
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2> /dev/null && [[ $SECONDS -lt $deadline ]]; do sleep 0.1; done
    kill -0 "$pid" 2> /dev/null && { fail "still running 10 seconds after SIGINT"; return 1; }
    code=0
    wait "$pid" || code=$?
    pid=""
    [[ $code -eq 0 ]] || { fail "SIGINT ended the application with exit code $code, expected 0"; return 1; }
    echo "ok: SIGINT ended the window with exit code 0 after $((SECONDS - started)) s"

    local shown
    shown=$(grep -c '^MapNotify' xev.out || true)
    [[ $shown -eq 1 ]] || { grep -A1 'Notify' xev.out; fail "windows were shown $shown times, expected once"; return 1; }
    echo "ok: one window was shown, once"
}

cd "$run"
HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
    xvfb-run -a -e "$run/xvfb.err" -s "-screen 0 1920x1080x24" \
    bash -c "$(declare -f on_private_server); on_private_server \"\$@\"" smoke "$program" || { cat "$run/xvfb.err"; exit 1; }
