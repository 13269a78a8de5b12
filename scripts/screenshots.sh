#!/usr/bin/env bash
# Renders the main window, the settings dialog, the systems dialog, the name entry dialog, Qt's file
# chooser and input box in Greek, and every tab of the settings editor (both layouts) offscreen into
# docs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
VALCORIN_SOURCE_DIR="$root" XDG_RUNTIME_DIR="$runtime" "$build/tests/valcorin-screenshots" "$root/docs" 2>/dev/null

# The web station's pages in Chromium, once the station program is built.
if [ -x "$build/src/station/valcorin-web" ]; then
    cmake --build "$build" --target valcorin_browser_tests >/dev/null
    VALCORIN_SOURCE_DIR="$root" VALCORIN_BINARY_DIR="$build" node "$root/tests/browser/screenshots.mjs" "$root/docs"
fi
