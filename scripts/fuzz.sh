#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/*.cpp) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each for the given time, several at once.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]   (default: every target)
# FUZZ_JOBS sets how many run at once (default 6). Each target starts from its committed corpus
# (tests/fuzz/corpus/<target>/), which it never changes, with its dictionary when there is one
# (tests/fuzz/dict/<target>.dict); new inputs and findings go to build/fuzz/work/<target>/. Prints one line per target and "k of n targets clean"; exits non-zero
# unless every target ran clean.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz || exit 1

seconds=${1:-600}
shift || true
jobs=${FUZZ_JOBS:-6}
build=build/fuzz
work=$build/work

if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    targets=()
    for source in tests/fuzz/*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

compiler=$(command -v clang++-14 || command -v clang++) || { echo "clang++ is needed (scripts/install-deps.sh --fuzz)"; exit 1; }
ccompiler=${compiler/clang++/clang}
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=fuzzer -DVESK_BUILD_TESTS=OFF \
    -DVESK_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$ccompiler" "${launcher[@]}" \
    > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/vesk_fuzz_}" > "$build.build.log" 2>&1 \
    || { tail -50 "$build.build.log"; exit 1; }

# One target: fuzz into a working corpus seeded from the committed one; the log keeps the stats.
run_target() {
    local target=$1 dir=$work/$1 dict=()
    [[ -f tests/fuzz/dict/$1.dict ]] && dict=(-dict="tests/fuzz/dict/$1.dict")
    rm -rf "$dir"
    mkdir -p "$dir/corpus"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/vesk_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
        -print_final_stats=1 "${dict[@]}" -artifact_prefix="$dir/" "$dir/corpus" "tests/fuzz/corpus/$target" \
        > "$dir/fuzz.log" 2>&1
    echo $? > "$dir/status"
}

pids=()
for target in "${targets[@]}"; do
    [[ -d tests/fuzz/corpus/$target ]] || mkdir -p "tests/fuzz/corpus/$target"
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do
        wait -n
    done
    run_target "$target" &
    pids+=($!)
done
wait

clean=0
for target in "${targets[@]}"; do
    dir=$work/$target
    status=$(cat "$dir/status" 2> /dev/null || echo 1)
    runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$dir/fuzz.log" | tail -1)
    done_line=$(grep -E '^#[0-9]+.* cov: ' "$dir/fuzz.log" | tail -1)
    cov=$(sed -nE 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \1, features \2, corpus \3/p' <<< "$done_line")
    findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    if [[ $status -eq 0 && $findings -eq 0 ]]; then
        clean=$((clean + 1))
        echo "$target: clean, ${runs:-0} runs in ${seconds} s, ${cov:-no stats}"
    else
        echo "$target: FINDING (exit $status, $findings saved in $dir), ${runs:-0} runs, ${cov:-no stats}"
    fi
done
echo "$clean of ${#targets[@]} targets clean"
[[ $clean -eq ${#targets[@]} ]]
