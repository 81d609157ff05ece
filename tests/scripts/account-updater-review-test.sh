#!/usr/bin/env bash
# The account and updater reviews on bad input (exit code 1 and nothing on standard output), and the
# updater review run twice on one folder (seven pictures and the PASS line each time).
# Usage: tests/scripts/account-updater-review-test.sh QUILLFENVESK FIXTURES_PROGRAM
set -uo pipefail

# One private X server for every case: starting one per case is slower and gives xvfb-run more
# chances to trip over its own clean-up.
if [[ -z "${VESK_REVIEW_CASES_ON_XVFB:-}" ]]; then
    VESK_REVIEW_CASES_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

program=$(realpath -e -- "$1")
make_fixtures=$(realpath -e -- "$2")
work=$(realpath -e -- "$(mktemp -d "${TMPDIR:-/tmp}/vesk-review-cases.XXXXXX")")
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/home/.config"
failures=0

# Runs the application in $work; sets $out and $code.
run() {
    code=0
    out=$(cd "$work" && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        timeout --kill-after=10 120 "$program" "$@" 2> "$work/stderr") || code=$?
}

fail() {
    echo "FAILED: $*"
    echo "--- standard output ---"; printf '%s\n' "$out"
    echo "--- standard error ---"; cat "$work/stderr"
    failures=$((failures + 1))
}

"$make_fixtures" --out "$work/valid.json" || exit 1
key=$(sed -n 's/.*"keyHex":"\([0-9a-f]*\)".*/\1/p' "$work/valid.json")
[[ ${#key} -eq 64 ]] || { echo "FAILED: the fixtures program wrote no 64-digit key"; exit 1; }
"$make_fixtures" --out "$work/no-vectors.json" --vectors missing || exit 1
"$make_fixtures" --out "$work/empty-vectors.json" --vectors empty || exit 1
"$make_fixtures" --out "$work/upper-key.json" --key-hex "${key^^}" || exit 1
"$make_fixtures" --out "$work/short-key.json" --key-hex "${key:0:62}" || exit 1
"$make_fixtures" --out "$work/other-product.json" --product-row 1 || exit 1
printf '{"vectors":[{"token":' > "$work/truncated.json"
mkdir -p "$work/a-folder.json"

# name | arguments (one string, split on spaces)
cases=(
    "account option followed by a space|--account-review account-space"
    "account option without a value|--account-review="
    "updater without fixtures|--updater-review=updater"
    "updater fixtures file missing|--updater-review=updater --release-fixtures=$work/missing.json"
    "updater fixtures not JSON|--updater-review=updater --release-fixtures=$work/truncated.json"
    "updater fixtures a folder|--updater-review=updater --release-fixtures=$work/a-folder.json"
    "updater fixtures without vectors|--updater-review=updater --release-fixtures=$work/no-vectors.json"
    "updater fixtures with empty vectors|--updater-review=updater --release-fixtures=$work/empty-vectors.json"
    "updater key in upper-case hex|--updater-review=updater --release-fixtures=$work/upper-key.json"
    "updater key of 62 digits|--updater-review=updater --release-fixtures=$work/short-key.json"
    "updater token for another product|--updater-review=updater --release-fixtures=$work/other-product.json"
    "updater without a folder value|--updater-review= --release-fixtures=$work/valid.json"
)
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -r -a args <<< "${entry#*|}"
    run "${args[@]}"
    [[ $code -eq 1 && -z "$out" ]] || fail "$name: exit code $code, expected 1 with nothing on standard output"
done
# Without a display the updater review's dialog cannot be made: a clear failure, not a crash.
code=0
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" timeout 120 "$program" \
    --updater-review=no-display "--release-fixtures=$work/valid.json" 2> "$work/stderr") || code=$?
[[ $code -eq 1 && -z "$out" ]] || fail "updater without a display: exit code $code, expected 1 with nothing on standard output"
[[ "$(cat "$work/stderr")" == "The updater review needs an X display (set DISPLAY)." ]] \
    || fail "updater without a display: standard error does not say a display is needed"
[[ ! -e "$work/account-space" ]] || fail "the account review made the folder named after its option"

# A valid run, then a second one on the same folder.
summary="Vesk updater visual review: PASS (fixtures; no network or product installation)"
pictures=(install-available format-selection update-available update-downloading update-retry mixed-aax-update
          system-installer-handoff)
for attempt in first second; do
    run --updater-review=rerun "--release-fixtures=$work/valid.json"
    [[ $code -eq 0 && "$out" == "$summary" ]] || fail "$attempt run: exit code $code, expected 0 and only the PASS line"
    count=$(find "$work/rerun" -maxdepth 1 -type f -name '*.png' | wc -l)
    [[ $count -eq 7 ]] || fail "$attempt run: $count pictures, expected seven"
    for picture in "${pictures[@]}"; do
        [[ -s "$work/rerun/$picture.png" ]] || fail "$attempt run: no $picture.png"
    done
done

[[ $failures -eq 0 ]] || exit 1
echo "passed: ${#cases[@]} bad inputs rejected, two updater runs on one folder"
