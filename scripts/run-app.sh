#!/usr/bin/env bash
# Installs what is missing, builds everything, and starts the application when it exists.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
app=$(find build/release -type f -name QuillfenVesk -perm -u+x 2>/dev/null | head -n 1)
if [[ -n "$app" ]]; then
    exec "$app" "$@"
fi
echo "Built the libraries, tests and benchmarks. The application window arrives in a later step."
