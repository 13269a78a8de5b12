#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on a loopback port, for the tests and benchmarks.
#   scripts/pg-cluster.sh start DIR [bare]   prints "PORT" once the server accepts connections
#   scripts/pg-cluster.sh stop DIR
# The role valcorin (the server's fixed user and password) may create databases; "bare" leaves it
# out, for a site's set-up as the README writes it. A server takes a
# connection for each of its scan's lanes besides its own (up to 33 at the default [Scan] Lanes=32):
# the cluster takes 300, so that several collectors and the tests' own connections fit.
set -euo pipefail
cmd=$1
dir=$2
bare=${3:-}
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    port=""
    while [ -z "$port" ]; do
        candidate=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || port=$candidate
    done
    as_pg "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 >"$dir/initdb.log" 2>&1
    as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" start >/dev/null
    [ "$bare" = bare ] ||
        as_pg psql -h "$dir" -p "$port" -U postgres -q -c "CREATE ROLE valcorin LOGIN CREATEDB PASSWORD 'tkvrmplw4062'" >/dev/null
    echo "$port"
    ;;
stop)
    [ -d "$dir/data" ] && as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
