#!/usr/bin/env bash
# The server's main job on a private demo installation: stand-in loggers (sim/scenarios/demo.json:
# three network systems and one on a serial line, some with a backlog of recorded pages), an SQLite
# database of its own in which they are registered, and settings of its own that connect at start.
# Everything lives in build/demo (or $VALCORIN_DEMO_DIR).
#
# The web station serves the same database at http://127.0.0.1:$VALCORIN_DEMO_WEB_PORT (default 8080)
# with a demo administrator whose password is made anew and printed at every run.
#
# The stand-in loggers' clocks run 60 times faster than the real one (the scenario's "speedup"): a
# minute of the demo is an hour of recordings.
#
# With a display the window opens (close it to end the demo). Without one the server runs offscreen
# for $VALCORIN_DEMO_SECONDS (default 60) and the demo prints what arrived; started from a terminal
# (its output on the screen or piped, "scripts/demo.sh | tee demo.log") the server and the station
# then go on until Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
demo="${VALCORIN_DEMO_DIR:-$build/demo}"
seconds="${VALCORIN_DEMO_SECONDS:-60}"
web_port="${VALCORIN_DEMO_WEB_PORT:-8080}"
scenario="${VALCORIN_DEMO_SCENARIO:-$root/sim/scenarios/demo.json}"

# The build's progress as a percentage: on one line on a terminal, a line per tenth otherwise.
progress() {
    local line percent last=-10
    while IFS= read -r line; do
        [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
        percent=${BASH_REMATCH[1]}
        # Files built in parallel may report out of order: the figure only grows.
        [ "$percent" -gt "$last" ] || continue
        if [ -t 1 ]; then
            printf '\rbuilding: %3d %%' "$percent"
        elif [ $((percent / 10)) != $((last / 10)) ]; then
            echo "building: $percent %"
        fi
        last=$percent
    done
    if [ -t 1 ]; then printf '\n'; fi
}

"$root/scripts/setup.sh"
if [ -x "$build/src/app/valcorin-server" ]; then
    echo "building what changed since the last run"
else
    echo "first run: building the server, the web station and the logger simulator (several minutes on two cores)"
fi
# Only the programs the demo runs (scripts/test.sh builds the rest), as one target: counted together,
# the percentage reaches 100 when the last of them is built, not when the first one is.
VALCORIN_BUILD_TARGETS="demo-programs" "$root/scripts/build.sh" | progress

server="$build/src/app/valcorin-server"
rm -rf "$demo"
mkdir -p "$demo/config/valcorin-server" "$demo/run"
chmod 700 "$demo/run"
# Every table, as a site makes its database file.
"$server" --init-database "$demo/vcdb.db" >/dev/null

# The stand-in loggers: they print one line per logger, the registry rows, then READY.
sim_pid=""
server_pid=""
web_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null || true
    [ -n "$web_pid" ] && kill -TERM "$web_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
"$build/sim/program/valcorin-loggersim" --scenario "$scenario" --registry-sql >"$demo/loggers.out" 2>"$demo/loggers.err" &
sim_pid=$!
for _ in $(seq 1 100); do
    grep -q '^READY' "$demo/loggers.out" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$demo/loggers.err" >&2; exit 1; }
    sleep 0.1
done
grep -q '^READY' "$demo/loggers.out" || { echo "the simulated loggers did not start" >&2; exit 1; }
grep '^INSERT' "$demo/loggers.out" | sqlite3 "$demo/vcdb.db"

ports=""
while read -r line; do
    path=$(sed -n 's/.* pty=\([^ ]*\) com=\([0-9]*\).*/COM\2=\1/p' <<<"$line")
    [ -n "$path" ] && ports+="$path"$'\n'
    echo "simulated ${line#LOGGER }"
done < <(grep '^LOGGER' "$demo/loggers.out")

cat >"$demo/config/valcorin-server/settings.ini" <<INI
[AppSettings]
Init=1
AutoConnect=1
DBType=0
DBFile=$demo/vcdb.db
DBDataSource=
DBServerIP=
DBServerPORT=

[SPS]
SP1=1234

[Ports]
$ports
[Station]
Listen=127.0.0.1:$web_port
INI

export XDG_CONFIG_HOME="$demo/config"
export XDG_RUNTIME_DIR="$demo/run"
echo "demo database: $demo/vcdb.db (protection code of the settings: 1234)"

# The web station: a demo administrator with a password of this run, and the station.
web="$build/src/station/valcorin-web"
web_password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
echo "$web_password" | "$web" --add-user demo --role administrator >/dev/null
"$web" 2>"$demo/web.err" &
web_pid=$!
echo "web station: http://127.0.0.1:$web_port  user: demo  password: $web_password"
echo "  (the loggers' access codes for requests: VC1F-00101 1234, VC1E-00102 5678, VC1-00103 1234, VC2-00201 2468)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$server"
    exit 0
fi

echo "no display: the server runs offscreen for $seconds s"
QT_QPA_PLATFORM=offscreen "$server" 2>"$demo/server.err" &
server_pid=$!
sleep "$seconds"
q() { sqlite3 "$demo/vcdb.db" "$1"; }
echo "systems registered: $(q 'SELECT count(*) FROM Systems_Info WHERE SyI_Used=1')"
echo "systems online:     $(q 'SELECT count(*) FROM Systems_Info WHERE SyI_Online=1')"
echo "active faults:      $(q 'SELECT count(*) FROM Systems_Faults')"
echo "sensor live values: $(q 'SELECT count(*) FROM Sensors_Current_Condition')"
echo "records stored:     $(q 'SELECT count(*) FROM Records')"
echo "events stored:      $(q 'SELECT count(*) FROM Events_1')"
echo
echo "per system:"
q "SELECT '  ' || SyI_Serialnumber || ' (' || SyI_Model || '): online=' || SyI_Online ||
          ', records=' || (SELECT count(*) FROM Records WHERE Rec_SyI_Serialnumber=SyI_Serialnumber) ||
          ', events=' || (SELECT count(*) FROM Events_1 WHERE Event_SyI_Serialnumber=SyI_Serialnumber)
   FROM Systems_Info"

# Started from a terminal, where Ctrl-C ends it: its input is the terminal, whether its output is
# too or goes into a pipe.
if [ -t 0 ]; then
    echo
    echo "the server and the web station go on (http://127.0.0.1:$web_port, user demo, password $web_password); Ctrl-C ends the demo"
    wait "$server_pid" || true
fi
