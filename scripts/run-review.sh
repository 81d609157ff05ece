#!/usr/bin/env bash
# Runs one command-line review of the application under a private X server and decides whether it
# passed. CTest's PASS_REGULAR_EXPRESSION alone would ignore the exit code, so this script checks
# both: the program must exit with the expected code AND print the exact summary line as its last
# line (or, for the shell review, exactly the twelve "rendered" lines and twelve pictures).
#
# Usage:
#   scripts/run-review.sh [--timeout SECONDS] [--exit-code N] --summary LINE -- PROGRAM [ARGS...]
#   scripts/run-review.sh [--timeout SECONDS] --shell-review-into FOLDER -- PROGRAM [ARGS...]
#
# Each run gets a fresh folder (its absolute path free of symbolic links, so the paths the program
# prints compare exactly), its own HOME and XDG_CONFIG_HOME inside it, and a 1920x1080x24 screen
# from `xvfb-run -a` whose errors are kept. FOLDER is relative to the run folder; the script adds
# "--shell-review=FOLDER" to the arguments itself. A failed run's folder is removed unless
# VESK_KEEP_FAILED_RUNS is set.
set -euo pipefail

timeout_seconds=300
expected_code=0
summary=""
shell_folder=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --timeout) timeout_seconds=$2; shift 2 ;;
        --exit-code) expected_code=$2; shift 2 ;;
        --summary) summary=$2; shift 2 ;;
        --shell-review-into) shell_folder=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "run-review: unknown argument: $1" >&2; exit 2 ;;
    esac
done
if [[ $# -lt 1 || ( -z "$summary" && -z "$shell_folder" ) || ( -n "$summary" && -n "$shell_folder" ) ]]; then
    echo "usage: $0 [--timeout S] [--exit-code N] (--summary LINE | --shell-review-into FOLDER) -- PROGRAM [ARGS...]" >&2
    exit 2
fi
program=$(realpath -e -- "$1")
shift
args=("$@")
[[ -n "$shell_folder" ]] && args+=("--shell-review=$shell_folder")

run=$(realpath -e -- "$(mktemp -d "${TMPDIR:-/tmp}/vesk-review.XXXXXX")")
keep_run=0
cleanup() { [[ $keep_run -eq 1 ]] || rm -rf -- "$run"; }
trap cleanup EXIT
mkdir -p "$run/home/.config"

fail() {
    [[ -z "${VESK_KEEP_FAILED_RUNS:-}" ]] || keep_run=1
    echo "FAILED: $*"
    echo "--- standard output ---"; cat "$run/stdout"
    echo "--- standard error ---"; cat "$run/stderr"
    if [[ -s "$run/xvfb.err" ]]; then echo "--- Xvfb ---"; cat "$run/xvfb.err"; fi
    if [[ $keep_run -eq 1 ]]; then echo "(run folder kept: $run)"; else echo "(VESK_KEEP_FAILED_RUNS=1 keeps the run folder)"; fi
    exit 1
}

status=0
(
    cd "$run"
    HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
        xvfb-run -a -e "$run/xvfb.err" -s "-screen 0 1920x1080x24" \
        timeout --kill-after=10 "$timeout_seconds" "$program" "${args[@]}"
) > "$run/stdout" 2> "$run/stderr" || status=$?

[[ $status -ne 124 ]] || fail "no result within $timeout_seconds seconds"
[[ $status -eq $expected_code ]] || fail "exit code $status, expected $expected_code"

if [[ -n "$summary" ]]; then
    last=$(tail -n 1 "$run/stdout")
    [[ "$last" == "$summary" ]] || fail "last line of output is \"$last\", expected \"$summary\""
    count=$(grep -cxF -- "$summary" "$run/stdout" || true)
    [[ $count -eq 1 ]] || fail "the summary line appears $count times"
    echo "passed: $summary"
    exit 0
fi

# The shell review: twelve lines "rendered <full path>", in this order, and the pictures at the
# sizes each view is drawn at (twice the logical size; a card's height follows its content).
folder="$run/$shell_folder"
names=(page-home page-plugins page-product-marrow-comp signin-signed-out signin-configured signin-rejected
       signin-signing-in signin-offline signin-signed-in machine-home-1800 machine-home-1440 native-popup)
expected_lines=()
for name in "${names[@]}"; do expected_lines+=("rendered $folder/$name.png"); done
mapfile -t lines < "$run/stdout"
[[ ${#lines[@]} -eq 12 ]] || fail "${#lines[@]} lines of output, expected twelve \"rendered\" lines"
for i in "${!names[@]}"; do
    [[ "${lines[$i]}" == "${expected_lines[$i]}" ]] || fail "line $((i + 1)) is \"${lines[$i]}\", expected \"${expected_lines[$i]}\""
done
pictures=$(find "$folder" -maxdepth 1 -type f -name '*.png' | wc -l)
[[ $pictures -eq 12 ]] || fail "$pictures pictures in $folder, expected twelve"

# Width and height from the PNG header (after the 8-byte signature and the IHDR chunk's length and type).
png_size() {
    local bytes
    bytes=$(od -An -v -tx1 -N 24 -- "$1" | tr -d ' \n')
    [[ ${bytes:0:16} == 89504e470d0a1a0a && ${bytes:24:8} == 49484452 ]] || { echo "not-a-png"; return; }
    echo "$((16#${bytes:32:8}))x$((16#${bytes:40:8}))"
}
for name in "${names[@]}"; do
    size=$(png_size "$folder/$name.png")
    case "$name" in
        page-*) [[ $size == 2240x1600 ]] || fail "$name.png is $size, expected 2240x1600" ;;
        signin-*)
            width=${size%x*}; height=${size#*x}
            [[ $width == 1080 && $height =~ ^[0-9]+$ && $((height % 2)) -eq 0 && $height -gt 160 ]] \
                || fail "$name.png is $size, expected 1080 wide and twice (card height + 80) high" ;;
        machine-home-1800) [[ $size == 3600x1880 ]] || fail "$name.png is $size, expected 3600x1880" ;;
        machine-home-1440 | native-popup) [[ $size == 2880x1504 ]] || fail "$name.png is $size, expected 2880x1504" ;;
    esac
done
echo "passed: twelve pictures rendered into $shell_folder"
