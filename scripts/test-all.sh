#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: in a normal build, under
# AddressSanitizer with UndefinedBehaviorSanitizer, and (the tests where threads meet) under
# ThreadSanitizer. The tests run inside a private D-Bus session with an unlocked keyring, so the
# Secret Service tests meet a real keyring daemon.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
jobs=$(nproc)

source scripts/compiler-cache.sh

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs"
    scripts/with-test-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

mkdir -p build
status=0
log=build/test-all.log
: > "$log"
echo "== Normal build =="
run_suite build/release 2>&1 | tee -a "$log" || status=1
# The end-to-end run (tests/e2e) counts as one test, with a summary line in CTest's words.
echo "== End-to-end run (normal build) =="
e2e=0; tests/e2e/run-e2e.sh 2>&1 | tee -a "$log" || { e2e=1; status=1; }
echo "$((100 - 100 * e2e))% tests passed, $e2e tests failed out of 1" | tee -a "$log"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite build/asan -DVESK_SANITIZE=address -DVESK_BUILD_BENCH=OFF 2>&1 | tee -a "$log" || status=1
if [[ -f scripts/test-tsan.sh ]]; then
    echo "== ThreadSanitizer build =="
    scripts/test-tsan.sh 2>&1 | tee -a "$log" || status=1
fi

# One line over all three runs, from CTest's own summaries.
read -r total failed < <(awk '/tests passed, [0-9]+ tests? failed out of/ { f += $4; t += $NF } END { print t + 0, f + 0 }' "$log")
echo "All runs: $((total - failed)) passed, $failed failed"
[[ $total -gt 0 ]] || status=1
exit $status
