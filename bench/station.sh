#!/usr/bin/env bash
# The web station under load, on an SQLite file or on PostgreSQL (the server of
# VALCORIN_TEST_PG_HOST / VALCORIN_TEST_PG_PORT, as scripts/pg-cluster.sh starts it):
#   - the overview of 200 systems of 20 sensors each, 50 clients at once (wrk): latency percentiles;
#   - the history of one sensor over a year of one record a minute (525,600 rows): time to the first
#     byte and the points sent;
#   - the CSV export of that year: rows per second;
#   - the station's peak memory with 50 clients on the live stream while the above runs;
#   - with --download: the server's download rate (bench_download, PostgreSQL) alone and while the
#     station serves 50 pages (live stream and the overview every 2 s each), in the same run.
#
#   bench/station.sh [sqlite|postgresql] [--download]      (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"
kind="${1:-sqlite}"
download=0
[ "${2:-}" = "--download" ] && download=1
command -v wrk >/dev/null || { apt-get install -y -qq wrk >/dev/null || sudo apt-get install -y -qq wrk; }

work=$(mktemp -d /tmp/valcorin-station-bench.XXXXXX)
mkdir -p "$work/config/valcorin-server"
pids=()
cleanup() {
    [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
web="$build/src/station/valcorin-web"
port=$((20000 + RANDOM % 20000))

# 200 systems of 20 sensors and their live rows, over a table of numbers n (1..200) and a serial
# number expression; then a year of one sensor's records.
fill_sql() {
    local serial=$1
    cat <<SQL
INSERT INTO Systems_Info SELECT $serial, 'VALCORIN-1F', '1.0', '1', 0, '127.0.0.1:1-115200', 0, n,
    'ΣΥΣΤΗΜΑ ' || n, 1, 1, '1234', 0, 0, 0 FROM n;
INSERT INTO Sensors_Info SELECT $serial, s.n, 1, 'ΑΙΣΘΗΤΗΡΑΣ ' || s.n, 8, 2, 1, 1, 1, 0, 0, 0
    FROM n, (SELECT n FROM n WHERE n <= 20) AS s;
INSERT INTO Powermonitoring_Info SELECT $serial, p.n, '', 1 FROM n, (SELECT n FROM n WHERE n <= 4) AS p;
INSERT INTO Systems_Current_Condition SELECT $serial, 0, 0, 0, NULL FROM n;
INSERT INTO Sensors_Current_Condition SELECT $serial, s.n, 4.5 + s.n / 10.0, 0, 0, 0
    FROM n, (SELECT n FROM n WHERE n <= 20) AS s;
INSERT INTO Powermonitoring_Current_Condit SELECT $serial, p.n, 0, 1 FROM n, (SELECT n FROM n WHERE n <= 4) AS p;
SQL
}

settings() {
    cat >"$work/config/valcorin-server/settings.ini" <<INI
[AppSettings]
Init=1
$1

[Station]
Listen=127.0.0.1:$port
INI
}

if [ "$kind" = postgresql ]; then
    : "${VALCORIN_TEST_PG_PORT:?start a server: port=\$(scripts/pg-cluster.sh start /tmp/pg) and export VALCORIN_TEST_PG_HOST=127.0.0.1 VALCORIN_TEST_PG_PORT=\$port}"
    # As the server's role (scripts/pg-cluster.sh lets it create databases), with its fixed password.
    pg() { PGPASSWORD=tkvrmplw4062 psql -q -h "${VALCORIN_TEST_PG_HOST:-127.0.0.1}" -p "$VALCORIN_TEST_PG_PORT" -U valcorin -d "${db:-postgres}" "$@"; }
    pg -c "DROP DATABASE IF EXISTS vc_station_bench" -c "CREATE DATABASE vc_station_bench"
    db=vc_station_bench
    # The tables belong to the server's role, as on a site: the station adds its index to them.
    pg -f "$root/schema/postgresql.sql" >/dev/null
    {
        echo "SET ROLE valcorin;"
        echo "CREATE TEMP TABLE n AS SELECT generate_series(1, 200) AS n;"
        fill_sql "'BENCH-' || lpad(n.n::text, 3, '0')"
        echo "INSERT INTO Records SELECT 'BENCH-001', 1, timestamp '2025-01-01' + i * interval '1 minute',
            round((5 + 3 * sin(i / 500.0))::numeric, 1)::real, 1, i + 1 FROM generate_series(0, 525599) AS i;"
    } | pg
    # A year of records has long been vacuumed by autovacuum on a site.
    pg -c "VACUUM ANALYZE Records, Systems_Info, Sensors_Info, Powermonitoring_Info, Systems_Current_Condition, Sensors_Current_Condition, Powermonitoring_Current_Condit"
    settings "DBType=2
DBDataSource=vc_station_bench
DBServerIP=${VALCORIN_TEST_PG_HOST:-127.0.0.1}
DBServerPORT=$VALCORIN_TEST_PG_PORT"
else
    sqlite3 "$work/vcdb.db" <"$root/schema/sqlite.sql"
    {
        echo "CREATE TEMP TABLE n(n INTEGER PRIMARY KEY);"
        echo "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200) INSERT INTO n SELECT i FROM c;"
        fill_sql "printf('BENCH-%03d', n.n)"
        echo "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 525599)
            INSERT INTO Records SELECT 'BENCH-001', 1, datetime('2025-01-01 00:00:00', '+' || i || ' minutes'),
            round(5 + 3 * sin(i / 500.0), 1), 1, i + 1 FROM m;"
    } | sqlite3 "$work/vcdb.db"
    settings "DBType=0
DBFile=$work/vcdb.db"
fi
"$web" --upgrade-database >/dev/null
echo "bench-password-1" | "$web" --add-user bench --role administrator >/dev/null

"$web" 2>"$work/station.err" &
station=$!
pids+=("$station")
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
cookie=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
    -d '{"user":"bench","password":"bench-password-1"}' "http://127.0.0.1:$port/api/login" |
    sed -n 's/^[Ss]et-[Cc]ookie: \(vcw_session=[^;]*\).*/\1/p')
[ -n "$cookie" ] || { echo "no session: log-in failed" >&2; cat "$work/station.err" >&2; exit 1; }
url="http://127.0.0.1:$port"

echo "== $kind: 200 systems x 20 sensors, 525,600 records of one sensor"
# 50 browsers on the live stream for the whole run.
for _ in $(seq 1 50); do
    curl -s -N -H "Cookie: $cookie" "$url/api/live" >/dev/null &
    pids+=($!)
done
bytes=$(curl -s -H "Cookie: $cookie" -H "Accept-Encoding: gzip" "$url/api/overview" | wc -c)
echo "overview: $bytes bytes compressed"
mem() { awk -v what="$1" '/VmHWM/ { peak = $2 } /VmRSS/ { rss = $2 } END { printf "station memory %s: %.1f MB (peak so far %.1f MB)\n", what, rss / 1024, peak / 1024 }' /proc/$station/status; }
mem "with 50 live clients"
# Browsers ask for the compressed form.
wrk -t2 -c50 -d"${WRK_SECONDS:-10}"s --latency -H "Cookie: $cookie" -H "Accept-Encoding: gzip" "$url/api/overview" |
    sed -n -e 's/^ *\(50%\|90%\|99%\) *\(.*\)/overview latency \1: \2/p' -e 's/^Requests\/sec: *\(.*\)/overview answers per second: \1/p'

mem "after the overview load"
year="serial=BENCH-001&sensors=1&from=2025-01-01T00:00:00&to=2026-01-01T00:00:00"
for width in 1000 2000; do
    curl -s -o "$work/history.json" -w "history, width $width: first byte %{time_starttransfer} s, whole %{time_total} s\n" \
        -H "Cookie: $cookie" "$url/api/history?$year&width=$width"
    echo "  points sent: $(jq '[.series[].t | length] | add' "$work/history.json"), reduced: $(jq .reduced "$work/history.json")"
done
mem "after the history"
curl -s -o "$work/year.csv" -w "%{time_total}\n" -H "Cookie: $cookie" "$url/api/history.csv?$year" >"$work/csv.time"
rows=$(($(wc -l <"$work/year.csv") - 1))
awk -v rows="$rows" '{ printf "CSV export: %d rows in %.3f s, %.0f rows/s\n", rows, $1, rows / $1 }' "$work/csv.time"
mem "after the CSV export"
echo "station peak memory: $(awk '/VmHWM/ { printf "%.1f MB", $2 / 1024 }' /proc/$station/status)"

if [ "$download" = 1 ]; then
    : "${VALCORIN_TEST_PG_PORT:?--download runs bench_download on PostgreSQL: set VALCORIN_TEST_PG_PORT}"
    rate() { "$build/bench/bench_download" --postgresql 2>/dev/null | grep -m1 'records/s' | sed 's/.*= \([0-9]*\) records\/s.*/\1/'; }
    # 50 pages open: their live streams (running since the start) and the overview each one fetches
    # every 2 s, as a page does on every change of a busy site; one client process for all fifty.
    pages() {
        node -e '
            const [url, cookie] = process.argv.slice(1);
            for (let i = 0; i < 50; ++i)
                setTimeout(() => setInterval(() => fetch(url, {headers: {Cookie: cookie}})
                    .then((r) => r.arrayBuffer()).catch(() => {}), 2000), i * 40);' "$url/api/overview" "$cookie" &
        pages_pid=$!
        pids+=("$pages_pid")
    }
    # Alternating, three times: the machine's speed drifts between minutes.
    for round in 1 2 3; do
        alone=$(rate)
        pages
        beside=$(rate)
        kill "$pages_pid" 2>/dev/null || true
        echo "download alone: $alone records/s, beside the station serving 50 pages: $beside records/s" \
            "(ratio $(awk -v a="$alone" -v b="$beside" 'BEGIN { printf "%.2f", b / a }'))"
    done
fi
