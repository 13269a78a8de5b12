#!/usr/bin/env bash
# Builds the Debian package: build/valcorin-server_<version>_<arch>.deb (or in $VALCORIN_BUILD_DIR).
# Install it with: sudo apt install ./build/valcorin-server_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$build"
cpack -G DEB --config CPackConfig.cmake
ls -1 "$build"/valcorin-server_*.deb
