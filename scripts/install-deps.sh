#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs (only those that are missing).
# Usage: scripts/install-deps.sh [--tests | --fuzz]   (--fuzz: clang and libFuzzer for scripts/fuzz.sh)
set -euo pipefail

packages=(cmake make g++ pkg-config juce-modules-source libssl-dev libcurl4-openssl-dev libsecret-1-dev libplist-dev
          libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
          libxcomposite-dev libxext-dev libxrender-dev libpng-dev libjpeg-dev fonts-dejavu-core libgtest-dev
          libgmock-dev openssl xvfb xauth x11-utils xdotool imagemagick xdg-utils)
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(gnome-keyring dbus dbus-x11 libsecret-tools python3 lsof ccache
               chromium libnss3-tools iproute2 ca-certificates) # the last four: the end-to-end run
elif [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ "$(id -u)" -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
