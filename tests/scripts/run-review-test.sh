#!/usr/bin/env bash
# The review runner's pass rule, against stand-in programs: a run passes only with the expected exit
# code AND the exact summary line last (once), or, for the shell review, exactly the twelve
# "rendered" lines in order and twelve pictures of the right sizes.
# Usage: tests/scripts/run-review-test.sh (from anywhere)
set -uo pipefail

runner=$(realpath -e -- "$(dirname "$0")/../../scripts/run-review.sh")
stubs=$(mktemp -d)
trap 'rm -rf -- "$stubs"' EXIT

# A review stand-in: prints the given lines, then exits with the given code.
cat > "$stubs/review" << 'STUB'
#!/usr/bin/env bash
code=$1; shift
for line in "$@"; do
    [[ "$line" == sleep ]] && { sleep 30; continue; }
    printf '%s\n' "$line"
done
exit "$code"
STUB

# A shell-review stand-in: writes PNG headers of the sizes in $SIZES (name=WxH, space-separated, in
# order) into the folder of --shell-review=FOLDER under the working directory and prints a line each.
cat > "$stubs/shell" << 'STUB'
#!/usr/bin/env bash
folder="$PWD/${1#--shell-review=}"
mkdir -p "$folder"
for entry in $SIZES; do
    name=${entry%%=*}; size=${entry#*=}
    { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'
      printf "$(printf '%08x%08x' "${size%x*}" "${size#*x}" | sed 's/\([0-9a-f]\{2\}\)/\\x\1/g')"
      printf '\x08\x06\x00\x00\x00'; } > "$folder/$name.png"
    [[ -n "${SKIP_LINE:-}" && "$name" == "$SKIP_LINE" ]] || echo "rendered $folder/$name.png"
done
[[ -z "${EXTRA:-}" ]] || echo "$EXTRA"
STUB
chmod +x "$stubs/review" "$stubs/shell"

failures=0
# check pass DESCRIPTION COMMAND...; check fail DESCRIPTION REASON COMMAND... (REASON: a part of the
# runner's FAILED line, so that a run fails for the reason the case is about).
check() {
    local expected=$1 description=$2 reason=""; shift 2
    if [[ $expected == fail ]]; then reason=$1; shift; fi
    local status=0
    "$@" > "$stubs/out" 2>&1 || status=$?
    local right=0
    if [[ $expected == pass ]]; then
        [[ $status -eq 0 ]] && right=1
    elif [[ $status -eq 1 ]] && grep -m1 '^FAILED: ' "$stubs/out" | grep -F -- "$reason" > /dev/null; then
        right=1
    fi
    if [[ $right -eq 1 ]]; then
        echo "ok: $description"
    else
        echo "WRONG: $description: expected $expected${reason:+ ($reason)}, runner exited with $status"
        cat "$stubs/out"
        failures=$((failures + 1))
    fi
}

line="Vesk lifetime review: PASS (active/completed/polled shutdown)"
failed="Vesk lifetime review: FAIL (active/completed/polled shutdown)"
check pass "exit 0 and the summary line" "$runner" --summary "$line" -- "$stubs/review" 0 "$line"
check pass "other lines before the summary" "$runner" --summary "$line" -- "$stubs/review" 0 "PASS: a check" "$line"
check pass "an expected non-zero exit code" "$runner" --exit-code 1 --summary "$failed" -- "$stubs/review" 1 "$failed"
check fail "the summary line with exit code 1" "exit code 1, expected 0" "$runner" --summary "$line" -- "$stubs/review" 1 "$line"
check fail "exit 0 with the FAIL line" "last line of output is" "$runner" --summary "$line" -- "$stubs/review" 0 "$failed"
check fail "exit 0 without output" "last line of output is \"\"" "$runner" --summary "$line" -- "$stubs/review" 0
check fail "the summary line not last" "last line of output is \"more\"" "$runner" --summary "$line" -- "$stubs/review" 0 "$line" "more"
check fail "the summary line twice" "appears 2 times" "$runner" --summary "$line" -- "$stubs/review" 0 "$line" "$line"
check fail "the summary line with trailing space" "last line of output is" "$runner" --summary "$line" -- "$stubs/review" 0 "$line "
check fail "no result before the timeout" "no result within 2 seconds" "$runner" --timeout 2 --summary "$line" -- "$stubs/review" 0 sleep "$line"

good="page-home=2240x1600 page-plugins=2240x1600 page-product-marrow-comp=2240x1600
      signin-signed-out=1080x420 signin-configured=1080x520 signin-rejected=1080x560 signin-signing-in=1080x480
      signin-offline=1080x560 signin-signed-in=1080x600 machine-home-1800=3600x1880 machine-home-1440=2880x1504
      native-popup=2880x1504"
check pass "twelve pictures of the right sizes" env SIZES="$good" "$runner" --shell-review-into shots -- "$stubs/shell"
check pass "a nested relative folder" env SIZES="$good" "$runner" --shell-review-into a/b -- "$stubs/shell"
check fail "eleven pictures" "11 lines of output" env SIZES="${good% native-popup=*}" "$runner" --shell-review-into shots -- "$stubs/shell"
check fail "a missing line" "11 lines of output" env SIZES="$good" SKIP_LINE=signin-offline "$runner" --shell-review-into shots -- "$stubs/shell"
check fail "a thirteenth line" "13 lines of output" env SIZES="$good" EXTRA="done" "$runner" --shell-review-into shots -- "$stubs/shell"
check fail "pictures out of order" "line 1 is" env SIZES="$(sed 's/page-home=2240x1600 page-plugins=2240x1600/page-plugins=2240x1600 page-home=2240x1600/' <<< "$good")" \
    "$runner" --shell-review-into shots -- "$stubs/shell"
check fail "a page at the wrong size" "page-plugins.png is 1120x800" env SIZES="${good/page-plugins=2240x1600/page-plugins=1120x800}" \
    "$runner" --shell-review-into shots -- "$stubs/shell"
check fail "a card of odd height" "signin-rejected.png is 1080x561" env SIZES="${good/signin-rejected=1080x560/signin-rejected=1080x561}" \
    "$runner" --shell-review-into shots -- "$stubs/shell"
check fail "a machine picture at the other size" "machine-home-1800.png is 2880x1504" env SIZES="${good/machine-home-1800=3600x1880/machine-home-1800=2880x1504}" \
    "$runner" --shell-review-into shots -- "$stubs/shell"

[[ $failures -eq 0 ]] || { echo "$failures cases wrong"; exit 1; }
echo "all cases right"
