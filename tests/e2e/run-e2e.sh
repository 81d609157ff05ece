#!/usr/bin/env bash
# End-to-end run: the real application, built with test settings, signs in through a real browser
# over real TLS against the local account service, lists the catalogue, installs a signed release,
# survives a SIGKILL halfway through an update and signs out. Everything runs inside a private
# user, mount and network namespace, so fixed ports and names can be used and the machine's own
# trust store, hosts file and X displays are never touched.
#
# Usage: tests/e2e/run-e2e.sh [--skip-build] [--driver PROGRAM [ARGUMENT...]]
# Results: build/e2e/screens/NN-step.png, build/e2e/run/ (service state, home, logs).
# --driver runs another Python program in the same setting in place of the steps (a benchmark
# such as bench/cpu-share.sh does); it gets the same options as driver/run_steps.py, then its own
# arguments, and writes to build/e2e/<its name>-run/ and -screens/.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin" # ip lives there; a user's PATH may lack it
export PYTHONDONTWRITEBYTECODE=1    # nothing is written into the checkout

# Physical paths: the checkout is bound back below by the path it really has.
here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/../.." && pwd -P)
out="$repo/build/e2e"

inside() {
    # Root inside the namespace: loopback, a private /tmp (X sockets, lock files, scratch files)
    # and /var/tmp (the application's single-instance lock), our hosts file and a CA bundle that
    # trusts the test authority, bound over the system's. A checkout that lives under /tmp or
    # /var/tmp is bound back at its own path, reached through a descriptor opened before the
    # private folder hid it; the rest of the machine's folder stays hidden and untouched.
    ip link set lo up
    local folder checkout
    for folder in /tmp /var/tmp; do
        exec {checkout}< "$repo"
        mount -t tmpfs -o mode=1777 tmpfs "$folder"
        if [[ "$repo/" == "$folder/"* ]]; then
            mkdir -p "$repo"
            mount --no-canonicalize --rbind "/proc/self/fd/$checkout" "$repo"
        fi
        exec {checkout}<&-
    done
    export TMPDIR=/tmp
    mount --bind "$run/hosts" /etc/hosts
    mount --bind "$run/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

    # The keyring daemon keeps its files in a home of its own, so the user's home starts empty.
    export HOME="$run/keyring-home"
    export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
    export XDG_RUNTIME_DIR="$run/xdg-runtime"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy NO_PROXY no_proxy
    # The application opens the browser through xdg-open: ours comes first and starts Chromium.
    export PATH="$here/bin:$PATH" VESK_E2E_BROWSER_HOME="$run/browser-home" VESK_E2E_BROWSER_LOG="$run/browser.log"

    Xvfb :7 -screen 0 1920x1080x24 -nolisten tcp > "$run/xvfb.log" 2>&1 &
    local xvfb=$! waited=0
    while [[ ! -S /tmp/.X11-unix/X7 && $waited -lt 100 ]]; do sleep 0.1; waited=$((waited + 1)); done
    [[ -S /tmp/.X11-unix/X7 ]] || { cat "$run/xvfb.log"; echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=:7

    # The session bus and the services it starts report to a log; the driver reports to us.
    local code=0
    dbus-run-session -- bash -c '
        eval "$(printf vesk-e2e | gnome-keyring-daemon --unlock --components=secrets)"
        export GNOME_KEYRING_CONTROL
        exec "$@" >&3 2>&1
    ' e2e-session /usr/bin/python3 "$driver" \
        --app "$out/QuillfenVesk" --service "$here/service/account_service.py" \
        --tools "$out/e2e-tools" --tls "$out/tls" --run "$run" --screens "$screens" "$@" \
        3>&1 >> "$run/session.log" 2>&1 || code=$?
    kill "$xvfb" 2> /dev/null || true
    wait "$xvfb" 2> /dev/null || true
    return $code
}

if [[ "${1:-}" == "--inside" ]]; then
    run=$2 screens=$3 driver=$4
    shift 4
    inside "$@"
    exit $?
fi

skip_build=0
[[ "${1:-}" == "--skip-build" ]] && { skip_build=1; shift; }
driver="$here/driver/run_steps.py"
name=""
if [[ "${1:-}" == "--driver" ]]; then
    [[ $# -ge 2 && -f "$2" ]] || { echo "run-e2e: --driver needs a program file" >&2; exit 2; }
    driver=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
    name="$(basename "$2" .py)-"
    shift 2
elif [[ $# -gt 0 ]]; then
    echo "usage: $0 [--skip-build] [--driver PROGRAM [ARGUMENT...]]" >&2
    exit 2
fi

for tool in unshare ip openssl certutil chromium Xvfb xdotool xwininfo import dbus-run-session gnome-keyring-daemon \
    secret-tool; do
    command -v "$tool" > /dev/null || { echo "run-e2e: missing $tool (scripts/install-deps.sh --tests)" >&2; exit 1; }
done
mkdir -p "$out"

# The test build: the same sources, with the service's origins, team, release key and the
# stand-in system tools compiled in. Copies of the stand-ins live in the build folder, so whatever
# they write beside themselves (hold and call files) stays there.
rm -rf "$out/e2e-tools"
cp -R "$here/tools" "$out/e2e-tools"
chmod 755 "$out/e2e-tools"/*
if [[ $skip_build -eq 0 ]]; then
    started=$SECONDS
    keys=$(/usr/bin/python3 "$here/service/account_service.py" --print-release-keys)
    # ccache reuses the normal build's objects.
    source "$repo/scripts/compiler-cache.sh"
    cmake -S "$repo" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
        -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF \
        -DVESK_ACCOUNT_ORIGIN=https://accounts.vesk.test:8443 \
        -DQUILLFEN_VESK_DOWNLOAD_ORIGINS=https://downloads.vesk.test:9443 \
        -DQUILLFEN_DEVELOPER_TEAM_ID=QFVESKE2E1 \
        -DQUILLFEN_VESK_RELEASE_KEYS="$keys" \
        -DQUILLFEN_VESK_TOOL_CODESIGN="$out/e2e-tools/codesign" \
        -DQUILLFEN_VESK_TOOL_SPCTL="$out/e2e-tools/spctl" \
        -DQUILLFEN_VESK_TOOL_HDIUTIL="$out/e2e-tools/hdiutil" \
        -DQUILLFEN_VESK_TOOL_PKGUTIL="$out/e2e-tools/pkgutil" \
        -DQUILLFEN_VESK_TOOL_LSOF="$out/e2e-tools/lsof" > "$out.configure.log" 2>&1 \
        || { cat "$out.configure.log"; exit 1; }
    cmake --build "$out" -j "$(nproc)" --target QuillfenVesk > "$out.build.log" 2>&1 \
        || { tail -n 60 "$out.build.log"; exit 1; }
    echo "run-e2e: test build ready in $((SECONDS - started)) s"
fi
[[ -x "$out/QuillfenVesk" ]] || { echo "run-e2e: $out/QuillfenVesk was not built" >&2; exit 1; }

# A throwaway certificate authority and a server certificate for both service names; the key of
# the authority never leaves this folder and is made anew on every run.
tls="$out/tls"
rm -rf "$tls"
"$here/make-tls.sh" "$tls"

# Run folder: everything one run writes apart from the screenshots.
run="$out/${name}run"
screens="$out/${name}screens"
rm -rf "$run" "$screens"
mkdir -p "$run/home" "$run/browser-home" "$screens"
printf '127.0.0.1 localhost accounts.vesk.test downloads.vesk.test\n::1 localhost\n' > "$run/hosts"
cat /etc/ssl/certs/ca-certificates.crt "$tls/ca.pem" > "$run/ca-bundle.crt"
# Chromium trusts what the NSS database of its home trusts, not the system bundle.
mkdir -p "$run/browser-home/.pki/nssdb"
certutil -d "sql:$run/browser-home/.pki/nssdb" -N --empty-password
certutil -d "sql:$run/browser-home/.pki/nssdb" -A -n "vesk-e2e-authority" -t "C,," -i "$tls/ca.pem"

started=$SECONDS
code=0
# A private PID namespace too: when the run ends, the kernel ends everything started inside it
# (browser, keyring, portals), so nothing outlives the run.
unshare -Urmn --pid --fork --mount-proc "$here/run-e2e.sh" --inside "$run" "$screens" "$driver" "$@" || code=$?
echo "run-e2e: the run took $((SECONDS - started)) s"
exit $code
