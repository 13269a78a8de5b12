#!/usr/bin/env bash
# The server's main job on a private demo installation: its own SQLite database (from
# schema/sqlite.sql) and its own settings file, in build/demo (or $VALCORIN_DEMO_DIR).
# With a display the window opens; without one the server runs offscreen for
# $VALCORIN_DEMO_SECONDS (default 60) and a summary of what it stored is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
demo="${VALCORIN_DEMO_DIR:-$build/demo}"
seconds="${VALCORIN_DEMO_SECONDS:-60}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null

rm -rf "$demo"
mkdir -p "$demo/config/valcorin-server" "$demo/run"
chmod 700 "$demo/run"
sqlite3 "$demo/vcdb.db" <"$root/schema/sqlite.sql"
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
INI

export XDG_CONFIG_HOME="$demo/config"
export XDG_RUNTIME_DIR="$demo/run"
server="$build/src/app/valcorin-server"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo database: $demo/vcdb.db (protection code of the settings: 1234)"
    exec "$server"
fi

echo "no display: running the server offscreen for $seconds s"
QT_QPA_PLATFORM=offscreen "$server" &
pid=$!
sleep "$seconds"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true

q() { sqlite3 "$demo/vcdb.db" "$1"; }
echo "registered systems: $(q 'SELECT count(*) FROM Systems_Info WHERE SyI_Used=1')"
echo "records stored:     $(q 'SELECT count(*) FROM Records')"
echo "events stored:      $(q 'SELECT count(*) FROM Events_1')"
