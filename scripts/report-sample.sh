#!/usr/bin/env bash
# Renders the first two pages of the period report of a demo-like system (a week of ten-minute records of
# three sensors, tests/tools/report_sample.cpp) into docs/report-sample-1.png and -2.png, at 80 dpi.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cmake --build "$build" --target valcorin-report-sample >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample's times are Athens wall-clock times, as at the demo's site.
TZ=Europe/Athens XDG_RUNTIME_DIR="$work" "$build/tests/valcorin-report-sample" "$work"
pdftoppm -r 80 -png -f 1 -l 2 "$work/report-sample.pdf" "$work/page"
for n in 1 2; do
    cp "$work/page-$n.png" "$root/docs/report-sample-$n.png"
done
echo "docs/report-sample-1.png, docs/report-sample-2.png"
