#!/usr/bin/env bash
# Runs a command against a throw-away Supabase stand-in: a PostgreSQL cluster made with initdb in
# a temporary folder (Unix socket there, and 127.0.0.1 on a free port) holding the reference
# schema, and the loopback REST server of this folder in front of it. The command finds both
# through VELKOR_TEST_SUPABASE_* and VELKOR_TEST_PG* variables. Cluster, server and folder are
# stopped and removed when the command ends, also when it fails or is interrupted.
#   tests/parser/database/with_database.sh ctest --test-dir build -L database
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$pgbin/initdb" ] || { echo "with_database: PostgreSQL server programs not found" >&2; exit 1; }

work="$(mktemp -d -t velkor-db.XXXXXX)"
server_pid=""
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root: the cluster belongs to the postgres account.
  chown postgres "$work"
  as_owner=(runuser -u postgres --)
fi

cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -f "$work/data/postmaster.pid" ]; then
    "${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

"${as_owner[@]}" "$pgbin/initdb" -D "$work/data" -U velkor -A trust -E UTF8 --locale=C --no-sync >"$work/initdb.log" 2>&1 \
  || { cat "$work/initdb.log" >&2; exit 1; }
mkdir -p "$work/socket"
[ ${#as_owner[@]} -eq 0 ] || chown postgres "$work/socket"
started=""
for attempt in 1 2 3 4 5; do
  port="$(free_port)"
  if "${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w -t 30 start -o \
      "-c listen_addresses=127.0.0.1 -p $port -k $work/socket -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
      >/dev/null 2>&1; then
    started=1
    break
  fi
done
[ -n "$started" ] || { cat "$work/postgres.log" >&2; echo "with_database: PostgreSQL did not start" >&2; exit 1; }

export PGHOST="$work/socket" PGPORT="$port" PGUSER=velkor PGDATABASE=supabase
"$pgbin/createdb" supabase
psql -q -v ON_ERROR_STOP=1 -f "$here/schema.sql" >/dev/null

random_text() { /usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(48))'; }
export VELKOR_TEST_SUPABASE_KEY="$(random_text)" VELKOR_TEST_SUPABASE_TOKEN="$(random_text)"
export VELKOR_TEST_SUPABASE_CONTROL_TOKEN="$(random_text)"
/usr/bin/python3 "$here/rest_server.py" --port-file "$work/rest.port" --max-seconds "${VELKOR_TEST_DATABASE_SECONDS:-3600}" \
  >"$work/rest.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/rest.port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/rest.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/rest.port" ] || { echo "with_database: the REST server did not start" >&2; exit 1; }
export VELKOR_TEST_SUPABASE_URL="http://127.0.0.1:$(cat "$work/rest.port")"
export VELKOR_TEST_PGHOST="$PGHOST" VELKOR_TEST_PGPORT="$PGPORT" VELKOR_TEST_PGUSER="$PGUSER" VELKOR_TEST_PGDATABASE="$PGDATABASE"

set +e
"$@"
status=$?
set -e
[ "$status" -eq 0 ] || { echo "--- REST server log:" >&2; tail -n 50 "$work/rest.log" >&2; }
exit "$status"
