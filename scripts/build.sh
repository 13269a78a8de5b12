#!/usr/bin/env bash
# Configures and builds into build/ (or $VALCORIN_BUILD_DIR); extra arguments go to the configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# VALCORIN_BUILD_TARGETS: only these targets (blank-separated), else everything.
read -r -a targets <<<"${VALCORIN_BUILD_TARGETS:-}"
cmake --build "$build" -j"$(nproc)" ${targets[@]+--target "${targets[@]}"}
