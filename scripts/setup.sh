#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake
    qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
    postgresql sqlite3 fonts-dejavu-core poppler-utils
    pkg-config libsystemd-dev dpkg-dev libpq-dev
    xvfb xauth
    qt6-httpserver-dev qt6-websockets-dev libsodium-dev
    libcurl4-openssl-dev python3-aiosmtpd openssl
    chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The station's front end is built with Node.js and npm; where Node.js comes from another source than
# Debian's archive, it brings its own npm.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
