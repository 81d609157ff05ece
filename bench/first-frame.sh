#!/usr/bin/env bash
# Times the application's first painted frame and its resident memory against a bare JUCE window
# from the same GUI library, over alternating runs on a private X server with a temporary HOME, and
# prints the medians with the targets (first frame within 1.5 times the bare window's; at most 150 MB
# resident 5 s after the start). Then the outside measure: the time from starting the executable to
# the first moment its whole window, read back from the X server, is not one colour, over
# WHOLE_RUNS alternating starts each with a fresh HOME (target at most 1.3 times the bare window's).
# Run by hand; not a timed test.
# Usage: bench/first-frame.sh [BUILD_FOLDER] [RUNS] [WHOLE_RUNS]   (default build/release, 5, 15)
set -euo pipefail

build=$(realpath -e -- "${1:-build/release}")
runs=${2:-5}
whole_runs=${3:-15}
for program in QuillfenVesk vesk_bench_bare_window vesk_bench_first_frame; do
    [[ -x "$build/$program" ]] || { echo "missing $build/$program (build it first)" >&2; exit 2; }
done
run=$(mktemp -d "${TMPDIR:-/tmp}/vesk-first-frame.XXXXXX")
trap 'rm -rf -- "$run"' EXIT
mkdir -p "$run/home/.config"

measure_all() {
    local build=$1 runs=$2 i sample
    for ((i = 1; i <= runs; i++)); do
        sample=$("$build/vesk_bench_first_frame" "QuillFen Audio VESK" "$build/QuillfenVesk") || return 1
        echo "app $sample"
        sample=$("$build/vesk_bench_first_frame" "Bare window" "$build/vesk_bench_bare_window") || return 1
        echo "bare $sample"
    done
}
# Every start gets a HOME of its own, so each one is a first launch.
measure_whole() {
    local build=$1 runs=$2 folder=$3 i sample home
    for ((i = 1; i <= runs; i++)); do
        home=$(mktemp -d "$folder/home.XXXXXX") && mkdir -p "$home/.config"
        sample=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" \
            "$build/vesk_bench_first_frame" --whole-window "QuillFen Audio VESK" "$build/QuillfenVesk") || return 1
        echo "whole-app $sample"
        home=$(mktemp -d "$folder/home.XXXXXX") && mkdir -p "$home/.config"
        sample=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" \
            "$build/vesk_bench_first_frame" --whole-window "Bare window" "$build/vesk_bench_bare_window") || return 1
        echo "whole-bare $sample"
    done
}
HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
    xvfb-run -a -e "$run/xvfb.err" -s "-screen 0 1920x1080x24" \
    bash -c "$(declare -f measure_all measure_whole); measure_all \"\$1\" \"\$2\" && measure_whole \"\$1\" \"\$3\" \"\$4\"" \
    bench "$build" "$runs" "$whole_runs" "$run" > "$run/samples" \
    || { cat "$run/samples" "$run/xvfb.err"; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
app_ms=$(awk '$1 == "app" { print $2 }' "$run/samples" | median)
bare_ms=$(awk '$1 == "bare" { print $2 }' "$run/samples" | median)
app_kb=$(awk '$1 == "app" { print $3 }' "$run/samples" | median)
bare_kb=$(awk '$1 == "bare" { print $3 }' "$run/samples" | median)
whole_app_ms=$(awk '$1 == "whole-app" { print $2 }' "$run/samples" | median)
whole_bare_ms=$(awk '$1 == "whole-bare" { print $2 }' "$run/samples" | median)
cat "$run/samples"
awk -v a="$app_ms" -v b="$bare_ms" -v ak="$app_kb" -v bk="$bare_kb" -v n="$runs" \
    -v wa="$whole_app_ms" -v wb="$whole_bare_ms" -v wn="$whole_runs" 'BEGIN {
    printf "medians over %d runs each:\n", n
    printf "  first frame: application %.0f ms, bare window %.0f ms, ratio %.2f (target at most 1.50): %s\n",
           a, b, a / b, (a <= 1.5 * b) ? "met" : "NOT met"
    printf "  resident after 5 s (VmHWM): application %.1f MB, bare window %.1f MB (target at most 150 MB): %s\n",
           ak / 1024, bk / 1024, (ak / 1024 <= 150) ? "met" : "NOT met"
    printf "medians over %d starts each, fresh HOME, whole window read back:\n", wn
    printf "  first frame: application %.0f ms, bare window %.0f ms, ratio %.2f (target at most 1.30): %s\n",
           wa, wb, wa / wb, (wa <= 1.3 * wb) ? "met" : "NOT met"
}'
