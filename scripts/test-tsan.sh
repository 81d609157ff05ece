#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer and runs those where threads meet: the session's tests,
# which drive one session from several threads while requests wait in the transport, and the HTTP
# exchange with the transport and the release download on it, whose cancels come from other
# threads. Exits non-zero on any failure or data race (halt_on_error).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/tsan
jobs=${VESK_JOBS:-$(nproc)}
mkdir -p build

source scripts/compiler-cache.sh
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=thread -DVESK_BUILD_BENCH=OFF "${launcher[@]}" \
    > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target vesk_account_tests vesk_platform_tests vesk_updates_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
tests='Session|JuceServiceHttpTransport|HttpExchange|VeskUpdatePlatformDownload'
# The main component's workers and result timer, called from the test thread as the message thread,
# and the picture warm-up threads beside a paint.
cmake --build "$dir" -j "$jobs" --target vesk_app_tests
tests="$tests|QuillfenVeskComponentWork|QuillfenVeskComponentState.Destruction|VeskPictureWarmup"
scripts/with-test-session.sh ctest --test-dir "$dir" -R "$tests" --no-tests=error --output-on-failure -j "$jobs" --timeout 600 \
    > "$log" 2>&1 || status=1

# CTest's summary: the pass count, the failed tests and everything after.
sed -n '/tests passed/,$p' "$log"
if [[ $status -ne 0 ]]; then
    echo "== ThreadSanitizer run failed; full log follows =="
    cat "$log"
fi
exit $status
