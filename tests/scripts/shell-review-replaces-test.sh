#!/usr/bin/env bash
# The shell review writes into a folder that already holds files of the same names: every file is
# replaced (a stream that appended would keep the old bytes in front), the output is the twelve
# lines in order each time, and a second run into the same folder leaves the same twelve pictures.
# Usage: tests/scripts/shell-review-replaces-test.sh PROGRAM
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
program=$(realpath -e -- "$1")
run=$(realpath -e -- "$(mktemp -d "${TMPDIR:-/tmp}/vesk-shell-replaces.XXXXXX")")
trap 'rm -rf -- "$run"' EXIT
mkdir -p "$run/home/.config" "$run/out"

fail() { echo "FAILED: $*"; [[ ! -s "$run/xvfb.err" ]] || cat "$run/xvfb.err"; exit 1; }

names=(page-home page-plugins page-product-marrow-comp signin-signed-out signin-configured signin-rejected
       signin-signing-in signin-offline signin-signed-in machine-home-1800 machine-home-1440 native-popup)
# Stale files larger than some of the pictures, so neither appending nor writing over the start
# without truncating would go unnoticed.
for name in "${names[@]}"; do head -c 3000000 /dev/zero | tr '\0' 'x' > "$run/out/$name.png"; done

review() {
    local attempt=$1 code=0
    (
        cd "$run"
        HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
            xvfb-run -a -e "$run/xvfb.err" -s "-screen 0 1920x1080x24" \
            timeout --kill-after=10 300 "$program" --shell-review=out
    ) > "$run/stdout.$attempt" 2> "$run/stderr.$attempt" || code=$?
    [[ $code -eq 0 ]] || { cat "$run/stdout.$attempt" "$run/stderr.$attempt"; fail "run $attempt: exit code $code"; }
    mapfile -t lines < "$run/stdout.$attempt"
    [[ ${#lines[@]} -eq 12 ]] || fail "run $attempt: ${#lines[@]} lines, expected twelve"
    for i in "${!names[@]}"; do
        [[ "${lines[$i]}" == "rendered $run/out/${names[$i]}.png" ]] || fail "run $attempt: line $((i + 1)) is \"${lines[$i]}\""
    done
    local pictures
    pictures=$(find "$run/out" -maxdepth 1 -type f | wc -l)
    [[ $pictures -eq 12 ]] || fail "run $attempt: $pictures files in the folder, expected twelve"
    for name in "${names[@]}"; do
        # A whole, readable PNG: the signature first and the IEND chunk as the file's last 12 bytes.
        [[ $(od -An -tx1 -N 8 -- "$run/out/$name.png" | tr -d ' \n') == 89504e470d0a1a0a ]] \
            || fail "run $attempt: $name.png does not start as a PNG"
        [[ $(tail -c 12 -- "$run/out/$name.png" | od -An -tx1 | tr -d ' \n') == 0000000049454e44ae426082 ]] \
            || fail "run $attempt: $name.png does not end with the PNG end chunk"
    done
}

review 1
declare -A first_size
for name in "${names[@]}"; do first_size[$name]=$(stat -c %s -- "$run/out/$name.png"); done
review 2
for name in "${names[@]}"; do
    size=$(stat -c %s -- "$run/out/$name.png")
    [[ $size -eq ${first_size[$name]} ]] || fail "$name.png is $size bytes after the second run, ${first_size[$name]} after the first"
done
echo "passed: both runs replaced all twelve pictures"
