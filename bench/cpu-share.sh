#!/usr/bin/env bash
# Measures the application's CPU share (user + system time of the process from /proc, in % of one
# core) idle signed out, idle signed in (account page and home) and while a slowed release download
# runs on the product page, against a bare JUCE window of the same size idle beside it (both pinned
# to one CPU and read over the same windows, so the machine's other load weighs on both alike), and
# prints the medians with the goals (a download at most 5 %; idle at most 1.2 times the bare
# window). Runs through the end-to-end harness (tests/e2e/run-e2e.sh, which builds build/e2e
# first): its private namespace, local account service, Xvfb 1920 x 1080 and the 1800 x 940
# window. Run by hand; not a timed test. Takes about 6 minutes with the defaults.
# Usage: bench/cpu-share.sh [BUILD_FOLDER] [WINDOWS]
#   BUILD_FOLDER holds vesk_bench_bare_window (default build/release); WINDOWS of 20 s per state
#   (default 3, at least 3 for a median worth the name).
set -euo pipefail

build=$(realpath -e -- "${1:-build/release}")
windows=${2:-3}
[[ $windows =~ ^[1-9][0-9]?$ ]] || { echo "usage: $0 [BUILD_FOLDER] [WINDOWS]" >&2; exit 2; }
[[ -x "$build/vesk_bench_bare_window" ]] \
    || { echo "missing $build/vesk_bench_bare_window (build the benchmarks first)" >&2; exit 2; }
cd "$(dirname "$0")/.."
repo=$(pwd -P)

# Inside the harness only the checkout stays visible of a private /tmp: the bare window goes
# beside the test build.
mkdir -p "$repo/build/e2e"
cp "$build/vesk_bench_bare_window" "$repo/build/e2e/cpu-share-bare-window"
exec tests/e2e/run-e2e.sh --driver "$repo/bench/cpu_share.py" \
    --bare "$repo/build/e2e/cpu-share-bare-window" --windows "$windows"
