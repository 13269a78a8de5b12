#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL server and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALCORIN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

pgdir=$(mktemp -d /tmp/valcorin-pg.XXXXXX)
trap '"$root/scripts/pg-cluster.sh" stop "$pgdir"' EXIT
port=$("$root/scripts/pg-cluster.sh" start "$pgdir")

export VALCORIN_TEST_PG_HOST=127.0.0.1
export VALCORIN_TEST_PG_PORT=$port
export VALCORIN_TEST_PG_REQUIRED=1
cd "$build"
ctest --output-on-failure "$@"
