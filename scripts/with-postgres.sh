#!/bin/sh
# Runs a command with a throw-away PostgreSQL server for the tests that need
# one: a new cluster in a temporary folder, run as the postgres user, on a
# Unix socket in that folder only (no TCP port), with a database
# "velmora_test" (and "velmora_test_servers" for the test of several servers,
# which may run beside the others). The command finds them in
# VELMORA_TEST_POSTGRES and VELMORA_TEST_POSTGRES_SERVERS. The server
# is stopped and the folder removed afterwards, whatever the command's result.
# Without PostgreSQL the command runs anyway and those tests skip themselves.
set -u

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ]; then
    echo "with-postgres: PostgreSQL is not installed; its tests will skip" >&2
    exec "$@"
fi

dir=$(mktemp -d /tmp/velmora-pg.XXXXXX)
# As root the server runs as the postgres user; otherwise as the caller.
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$dir"
    as_pg() { su postgres -s /bin/sh -c "$*"; }
else
    as_pg() { sh -c "$*"; }
fi

stop() {
    as_pg "'$pgbin/pg_ctl' -D '$dir/data' -m immediate stop" >/dev/null 2>&1
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT TERM

if as_pg "'$pgbin/initdb' -D '$dir/data' -A trust -U postgres" >"$dir.log" 2>&1 \
    && as_pg "'$pgbin/pg_ctl' -D '$dir/data' -w -t 60 -l '$dir/data/server.log' \
              -o \"-k '$dir' -c listen_addresses='' -c fsync=off\" start" >>"$dir.log" 2>&1 \
    && as_pg "'$pgbin/createdb' -h '$dir' -U postgres velmora_test" >>"$dir.log" 2>&1 \
    && as_pg "'$pgbin/createdb' -h '$dir' -U postgres velmora_test_servers" >>"$dir.log" 2>&1; then
    # Tests that run at the same time each use a database of their own.
    export VELMORA_TEST_POSTGRES="postgresql://postgres@/velmora_test?host=$dir"
    export VELMORA_TEST_POSTGRES_SERVERS="postgresql://postgres@/velmora_test_servers?host=$dir"
else
    echo "with-postgres: could not start PostgreSQL; its tests will skip:" >&2
    cat "$dir.log" >&2
fi
rm -f "$dir.log"

"$@"
