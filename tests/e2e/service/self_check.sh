#!/bin/sh
# Quick check of the end-to-end account service and the stand-in tools, by hand:
#   tests/e2e/service/self_check.sh [CLIENT_CHECK_PROGRAM]
# Makes a throwaway certificate authority and server certificate, then, inside a private user,
# mount and network namespace (loopback up, /etc/hosts and the CA bundle bind-mounted there only),
# starts the service and drives it with self_check.py, then checks the stand-in tools against
# genuine and foreign release files with tools_check.py. With CLIENT_CHECK_PROGRAM (the built
# vesk_e2e_service_check), a second service with a fresh state is driven by the real client code:
# browser sign-in, catalogue, inbox, update check, installation through the stand-in tools, a newer
# release, the crash step's hold point, refresh and sign-out. VESK_SELF_CHECK_KEEP=1 keeps the
# work folder (logs, state, the home folder of the client check) for a look afterwards.
set -eu
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)
client=${1:-}
[ -z "$client" ] || client=$(CDPATH='' cd -- "$(dirname -- "$client")" && pwd -P)/$(basename -- "$client")

if [ "${VESK_SELF_CHECK_INSIDE:-}" != 1 ]; then
    work=$(mktemp -d /tmp/vesk-e2e-self-check.XXXXXX)
    if [ -n "${VESK_SELF_CHECK_KEEP:-}" ]; then
        echo "keeping $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
    sh "$here/../make-tls.sh" "$work"
    VESK_SELF_CHECK_INSIDE=1 VESK_SELF_CHECK_WORK=$work unshare -Urmn sh "$here/self_check.sh" "$client"
    exit $?
fi

work=$VESK_SELF_CHECK_WORK
ip link set lo up
printf '127.0.0.1 localhost accounts.vesk.test downloads.vesk.test\n::1 localhost\n' > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts
cp "$work/ca.pem" "$work/ca-bundle.crt"
mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

service=
start_service() {
    mkdir -p "$1"
    /usr/bin/python3 "$here/account_service.py" --state "$1" --cert "$work/server.pem" --key "$work/server.key" \
        > "$1/service.out" 2> "$1/service.err" &
    service=$!
    tries=0
    until grep -qx ready "$1/service.out" 2> /dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 $service 2> /dev/null; then
            echo "the service did not start:"
            cat "$1/service.err"
            return 1
        fi
        sleep 0.1
    done
}
stop_service() {
    kill -TERM $service 2> /dev/null && wait $service || true
    if [ -s "$1/service.err" ]; then
        echo "service errors:"
        cat "$1/service.err"
    fi
}

status=0
start_service "$work/state-http"
/usr/bin/python3 "$here/self_check.py" --ca "$work/ca.pem" --state "$work/state-http" || status=1
stop_service "$work/state-http"

mkdir -p "$work/tools-check"
cp -p "$here/../tools/"* "$work/tools-check/"
/usr/bin/python3 "$here/tools_check.py" "$work/tools-check" || status=1

if [ -n "$client" ]; then
    mkdir -p "$work/tools" "$work/home"
    cp -p "$here/../tools/"* "$work/tools/"
    start_service "$work/state-client"
    HOME=$work/home "$client" "$work/tools" \
        "$(/usr/bin/python3 "$here/account_service.py" --print-release-keys)" || status=1
    stop_service "$work/state-client"
    if [ $status -ne 0 ]; then
        echo "request log:"
        cat "$work/state-client/requests.log"
        echo "tool calls:"
        cat "$work/tools/calls.log"
    fi
fi
exit $status
