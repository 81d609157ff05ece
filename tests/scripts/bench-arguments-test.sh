#!/usr/bin/env bash
# The benchmark programs' arguments: whatever a program does not take gets its usage line on
# standard error, nothing on standard output, exit code 2 and no file left behind; the arguments
# it takes still run it.
# Usage: tests/scripts/bench-arguments-test.sh BENCHMARK...   (the built benchmark programs)
set -uo pipefail

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
mkdir "$scratch/folder"
failures=0

# run PROGRAM ARGUMENT...: sets status, out and err. A size or count read wrongly must not fill the
# disk or run for long, so files are limited to 16 MiB and a run to a minute.
run() {
    status=0
    (ulimit -f 16384 && exec timeout 60 "$@") > "$scratch/out" 2> "$scratch/err" || status=$?
    out=$(< "$scratch/out")
    err=$(< "$scratch/err")
}

fail() {
    echo "FAIL: $*"
    echo "  exit code $status; standard output: ${out:0:300}; standard error: ${err:0:300}"
    failures=$((failures + 1))
}

# refused PROGRAM ARGUMENT...: one usage line naming the program, nothing else, exit code 2, and
# the scratch folder (the only folder a case names) left empty.
refused() {
    local program=$1 name
    name=$(basename "$program")
    run "$@"
    local case="$name ${*:2}"
    if [[ $status -ne 2 || -n "$out" || "$err" != "usage: $name "* || "$err" == *$'\n'* ]]; then
        fail "$case is not refused with its usage line"
    elif [[ -n "$(ls -A "$scratch/folder")" ]]; then
        fail "$case left files behind"
    fi
    rm -rf -- "${scratch:?}/folder" && mkdir "$scratch/folder"
}

# Taken by none of them, or not in that number.
common=("--help" "-h" "--no-such-option" "--iterations=3")

for program in "$@"; do
    name=$(basename "$program")
    for argument in "${common[@]}"; do
        refused "$program" "$argument"
    done
    refused "$program" 1 1 1 1

    case $name in
        vesk_bench_stage_release)
            for size in 0 -1 +1 12x "" " 1" 99999999999999999999; do
                refused "$program" "$scratch/folder" "$size"
            done
            refused "$program" "" 1
            refused "$program" "--help" 1
            # A folder that cannot be made, or a size that cannot fit: a clear line and exit code 2, not
            # an exception or a full disk.
            run "$program" "$scratch/missing/deeper" 1
            [[ $status -eq 2 && "$err" == "cannot make "* ]] || fail "$name with a missing folder"
            run "$program" "$scratch/folder" 99999999999
            [[ $status -eq 2 && "$err" == "not enough free space in $scratch/folder:"* && -z "$(ls -A "$scratch/folder")" ]] \
                || fail "$name with a size that cannot fit"
            # Taken: a folder and a size (1 MiB keeps it short); its files are removed at the end.
            run "$program" "$scratch/folder" 1
            [[ ($status -eq 0 || $status -eq 1) && "$out" == *"Timings"* && -z "$err" ]] \
                || fail "$name with a folder and a size"
            [[ -z "$(ls -A "$scratch/folder")" ]] || fail "$name left files behind"
            ;;
        *)
            for count in 0 -1 +1 12x "" " 1" 99999999999; do
                refused "$program" "$count"
            done
            # Taken: an iteration count (the default of 2000 would take a minute).
            run "$program" 2
            [[ $status -eq 0 && -n "$out" && -z "$err" ]] || fail "$name with an iteration count"
            ;;
    esac
done

if [[ $# -eq 0 ]]; then
    echo "FAIL: no benchmark programs given"
    exit 1
fi
[[ $failures -eq 0 ]] && echo "PASS: $# benchmark programs" || echo "$failures failed"
[[ $failures -eq 0 ]]
