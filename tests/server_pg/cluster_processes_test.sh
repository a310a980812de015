#!/usr/bin/env bash
# scripts/cluster and the server benchmark leave no process and no directory behind, however
# they end: stopped with SIGTERM, interrupted with Ctrl-C (SIGINT to the whole process group),
# or failing while they start. Each run gets a process group of its own and a TMPDIR of its
# own; afterwards nothing may run in that group (nginx, the instances, wrk) nor name that
# TMPDIR (PostgreSQL leaves the group: pg_ctl starts it with setsid), and the TMPDIR must be
# empty.
#
#   cluster_processes_test.sh BUILD_DIR
# Exits 77 (skipped) without nginx or wrk.
set -euo pipefail
# Job control: each run in a group of its own, where SIGINT reaches it as from a terminal
# (without it, a background job starts with SIGINT ignored and can never trap it).
set -m

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
for tool in nginx wrk; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing (run scripts/setup)"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/purrvale-cluster-test.XXXXXX")
# As root, PostgreSQL and nginx run as other users, who must reach their directories in here.
chmod 711 "$scratch"
group=""
failures=0
finish() {
  # A failed case may leave its processes: take them down so the next run starts clean.
  [ -z "$group" ] || pkill -KILL -g "$group" 2>/dev/null || true
  for record in "$scratch"/*/purrvale-bench.*/pg*.record "$scratch"/*/purrvale-cluster.*/pg.record; do
    [ ! -f "$record" ] || "$root/scripts/pg-test-cluster" stop "$record" >/dev/null 2>&1 || true
  done
  rm -rf "$scratch"
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# start NAME COMMAND...: COMMAND in a process group of its own with TMPDIR=$scratch/NAME, its
# output in $scratch/NAME.out and .err; sets group (its id, the command's pid) and tmp.
start() {
  local name=$1
  shift
  tmp="$scratch/$name"
  mkdir -p "$tmp"
  chmod 711 "$tmp"
  TMPDIR=$tmp "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  group=$!
}

# until_ready SECONDS TEST...: polls TEST until it holds, at most SECONDS.
until_ready() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    kill -0 "$group" 2>/dev/null || return 1
    sleep 0.1
  done
}

# finished NAME EXPECTED_STATUS: waits for the run, then checks its status (any but 0 for
# "failed") and what it left.
finished() {
  local name=$1 expected=$2 status=0 left
  wait "$group" || status=$?
  [ "$status" = "$expected" ] || { [ "$expected" = failed ] && [ "$status" != 0 ]; } ||
    { fail "$name: ended with status $status, not $expected"; sed 's/^/  /' "$scratch/$name.err" >&2; }
  sleep 0.2
  left=$(pgrep -a -g "$group" || true)
  [ -z "$left" ] || fail "$name: left in its process group: $left"
  left=$(pgrep -a -f "$tmp" || true)
  [ -z "$left" ] || fail "$name: left running in $tmp: $left"
  [ -z "$(ls -A "$tmp")" ] || fail "$name: left in $tmp: $(ls -A "$tmp")"
  group=""
}

cluster_answers() {
  local url
  url=$(head -n 1 "$scratch/$1.out" 2>/dev/null) && [ -n "$url" ] &&
    [ "$(curl -fsS --form-string fbid=nobody "$url/LoginData/checkuser.php" 2>/dev/null)" = 0 ]
}

# scripts/cluster with its own PostgreSQL, stopped by SIGTERM to the script or by Ctrl-C.
for how in TERM:script INT:group; do
  name="cluster-${how/:/-}"
  start "$name" "$root/scripts/cluster" 2 --port 0 --build "$build"
  if until_ready 60 cluster_answers "$name"; then
    case ${how#*:} in
      script) kill "-${how%:*}" "$group" ;;
      group) kill "-${how%:*}" -- "-$group" ;;
    esac
  else
    fail "$name: never answered through nginx"
    kill -TERM "$group" 2>/dev/null || true
  fi
  finished "$name" 0
done

# An instance that cannot start ends the cluster at once, its PostgreSQL with it.
start cluster-bad-option "$root/scripts/cluster" 2 --port 0 --build "$build" -- --threads 0
finished cluster-bad-option 1

# The benchmark over every PostgreSQL mode, briefly: a cluster each, all stopped at the end.
# Its table goes to BUILD_DIR: a build of our own (a link to the server) keeps the real one's.
mkdir -p "$scratch/build/server"
ln -s "$build/server/purrvale-server" "$scratch/build/server/purrvale-server"
bench_env=(env BACKENDS="postgresql pg-sessions pg-scale" DURATION=1s ROUNDS=1 ACCOUNTS=2 CONNECTIONS=4
  WRK_THREADS=1 SERVER_THREADS=2)
start bench "${bench_env[@]}" bash "$root/bench/server/load.sh" "$scratch/build"
finished bench 0
grep -q '^| UpdateData | write |' "$scratch/build/bench-server.md" ||
  fail "bench: no one-against-two table in bench-server.md"

# Interrupted with its PostgreSQL up. Whether it ends at once (130) or at the next step that
# finds its server gone depends on which child the signal finds in the foreground.
bench_has_database() { grep -qs '^pg-test-cluster: running' "$scratch/bench-interrupted.err"; }
start bench-interrupted "${bench_env[@]}" BACKENDS=pg-sessions bash "$root/bench/server/load.sh" "$scratch/build"
until_ready 120 bench_has_database || fail "bench-interrupted: its PostgreSQL never came up"
kill -INT -- "-$group" 2>/dev/null || true
finished bench-interrupted failed

[ "$failures" = 0 ] || exit 1
echo "every run left nothing behind"
