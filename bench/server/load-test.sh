#!/usr/bin/env bash
# Exact-accounting load test of purrvale-server on loopback: purrvale-load's clients each post
# InsertBuyerOrder and UpdateData in turn, then every reply is checked against the store
# (nothing lost, nothing duplicated, every account at its last acknowledged update), for SQLite
# in a temporary directory and for PostgreSQL in a throwaway cluster (scripts/pg-test-cluster).
#
#   bench/server/load-test.sh [BUILD_DIR]
#   env: CLIENTS (50) ORDERS (2000) UPDATES (2000) SERVER_THREADS (8) BACKENDS ("sqlite postgresql")
# Prints each back end's table; they are also written to BUILD_DIR/load-test.md. Fails when a
# back end lost, duplicated or refused anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
server="$build/server/purrvale-server"
driver="$build/bench/server/purrvale-load"
clients=${CLIENTS:-50}
orders=${ORDERS:-2000}
updates=${UPDATES:-2000}
server_threads=${SERVER_THREADS:-8}
backends=${BACKENDS:-sqlite postgresql}

for binary in "$server" "$driver"; do
  [ -x "$binary" ] || { echo "load-test.sh: no $binary (build first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/purrvale-load.XXXXXX")
server_pid="" pg_record=""
cleanup() {
  [ -z "$server_pid" ] || { kill -TERM "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  [ -z "$pg_record" ] || "$root/scripts/pg-test-cluster" stop "$pg_record" || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_server() {
  port=$(free_port)
  # Every client of the test comes from one address: it may take all the connections.
  "$server" serve --listen "127.0.0.1:$port" --threads "$server_threads" --auth open "${store_args[@]}" \
    --connections-per-address 512 --body-memory-per-address 67108864 \
    >"$work/server-$1.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do
    curl -fs -o /dev/null "http://127.0.0.1:$port/healthz" && return 0
    sleep 0.05
  done
  echo "load-test.sh: purrvale-server did not come up; its log:" >&2
  cat "$work/server-$1.log" >&2
  return 1
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

# load BACKEND: one run; its table goes to $work/BACKEND.md, its verdict to the exit status.
load() {
  local backend=$1 status=0
  case $backend in
    sqlite) store_args=(--data-dir "$work/sqlite") ;;
    postgresql)
      pg_record="$work/pg.record"
      store_args=(--database "$("$root/scripts/pg-test-cluster" start --record "$pg_record")")
      ;;
    *) echo "load-test.sh: unknown back end $backend" >&2; return 1 ;;
  esac
  start_server "$backend"
  echo "load-test.sh: $backend: $clients clients x ($orders orders + $updates updates)" >&2
  "$driver" --port "$port" "${store_args[@]}" --clients "$clients" --orders "$orders" \
    --updates "$updates" >"$work/$backend.md" || status=$?
  stop_server
  if [ "$backend" = postgresql ]; then
    "$root/scripts/pg-test-cluster" stop "$pg_record"
    pg_record=""
  fi
  { echo "## $backend"; echo; cat "$work/$backend.md"; echo; } | tee -a "$build/load-test.md"
  return "$status"
}

: >"$build/load-test.md"
echo "purrvale-server serve --threads $server_threads; purrvale-load --clients $clients --orders $orders" \
  "--updates $updates; $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "unknown commit")" |
  tee -a "$build/load-test.md"
echo | tee -a "$build/load-test.md"
failed=""
for backend in $backends; do
  load "$backend" || failed="$failed $backend"
done
[ -z "$failed" ] || { echo "load-test.sh: not clean on:$failed" >&2; exit 1; }
