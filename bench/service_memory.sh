#!/usr/bin/env bash
# The service's memory over a day of the loggers' time: the four loggers of sim/scenarios/demo.json
# with their clocks running $SPEEDUP times faster (default 600: 24 simulated hours in 144 s), the
# server in --service mode on a new SQLite file. Prints the resident memory every $STEP seconds and
# the growth per scan cycle after the first simulated hour; it must stay flat.
#
#   bench/service_memory.sh [simulated-hours]      (run from the source tree, after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
hours="${1:-24}"
speedup="${SPEEDUP:-600}"
step="${STEP:-12}"
seconds=$((hours * 3600 / speedup))
work=$(mktemp -d /tmp/valcorin-memory.XXXXXX)
mkdir -p "$work/config/valcorin-server" "$work/run"
chmod 700 "$work/run"

pids=()
trap 'kill -TERM "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/sim/program/valcorin-loggersim" --scenario "$root/sim/scenarios/demo.json" --speedup "$speedup" \
    --registry-sql >"$work/loggers.out" 2>"$work/loggers.err" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^READY' "$work/loggers.out" && break; sleep 0.1; done
"$build/src/app/valcorin-server" --init-database "$work/vcdb.db" >/dev/null
grep '^INSERT' "$work/loggers.out" | sqlite3 "$work/vcdb.db"
ports=$(sed -n 's/.* pty=\([^ ]*\) com=\([0-9]*\).*/COM\2=\1/p' "$work/loggers.out")
cat >"$work/config/valcorin-server/settings.ini" <<INI
[AppSettings]
Init=1
DBType=0
DBFile=$work/vcdb.db
[SPS]
SP1=1234
[Ports]
$ports
INI

XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" QT_LOGGING_RULES="valcorin.*=false" \
    "$build/src/app/valcorin-server" --service 2>"$work/server.err" &
server=$!
pids+=("$server")

rss() { awk '/^VmRSS/ {print $2}' "/proc/$server/status"; }
records() { sqlite3 "$work/vcdb.db" "SELECT count(*) FROM Records" 2>/dev/null || echo 0; }
echo "simulated hours  seconds  resident KiB  records"
first=""
for ((t = step; t <= seconds; t += step)); do
    sleep "$step"
    kill -0 "$server" 2>/dev/null || { echo "the server ended:"; cat "$work/server.err"; exit 1; }
    now=$(rss)
    [ -z "$first" ] && [ $((t * speedup)) -ge 3600 ] && first=$now && firstAt=$t
    awk -v t="$t" -v s="$speedup" -v r="$now" -v n="$(records)" 'BEGIN { printf "%15.1f  %7d  %12d  %7d\n", t * s / 3600, t, r, n }'
done
last=$(rss)
# Cycles run back to back every half second while samples keep coming, else every ten seconds.
echo "growth after the first simulated hour: $((last - first)) KiB over $((seconds - firstAt)) s"
