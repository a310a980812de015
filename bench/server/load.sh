#!/usr/bin/env bash
# Load benchmark of purrvale-server on loopback, driven by wrk:
# requests/s and p50/p99 latency of checkuser, SelectUserData, UpdateData, SelectData (50
# catalogue items with 8 KiB pictures) and InsertBuyerOrder, with SQLite and with PostgreSQL
# (a throwaway cluster), and, in the same run, nginx serving each endpoint's reply as a static
# file of the same size to the same requests: the ceiling of the HTTP layer; strict sessions on
# PostgreSQL (pg-sessions); and the scaling of the service (pg-scale): with strict sessions and
# the demo catalogue on one PostgreSQL, one instance behind nginx (scripts/cluster) against two,
# with wrk, nginx, PostgreSQL and each instance on CPUs of their own (taskset), ROUNDS times in
# turn, best round each, with twice CONNECTIONS; its ratios close the table.
#
#   bench/server/load.sh [BUILD_DIR]
#   env: DURATION (10s) CONNECTIONS (64) WRK_THREADS (4) SERVER_THREADS (8) ACCOUNTS (256)
#        BACKENDS ("sqlite postgresql nginx pg-sessions pg-scale") ROUNDS (2)
#        WRK_CORES NGINX_CORES PG_CORES INSTANCE_CORES: pg-scale's CPUs for each (default: a
#        share of nproc; with fewer than the plan needs, it runs unpinned and says so)
#        PERF_COUNTS (0; 1: perf stat counts the server's futex and fcntl calls, context switches
#        and busy cores during each run of one instance, per request, in a second table)
#        NICE: the niceness of everything it starts (and of its session's autogroup), e.g. -10
#        on a machine busy with other work
# Prints a Markdown table; it is also written to BUILD_DIR/bench-server.md. Every server and
# PostgreSQL cluster it starts is stopped when it ends, fails or is interrupted.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
server="$build/server/purrvale-server"
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
server_threads=${SERVER_THREADS:-8}
account_count=${ACCOUNTS:-256}
backends=${BACKENDS:-sqlite postgresql nginx pg-sessions pg-scale}
endpoints=(checkuser SelectUserData UpdateData SelectData InsertBuyerOrder)
scale_endpoints=(SelectData SelectUserData checkuser UpdateData)

[ -x "$server" ] || { echo "load.sh: no $server (build first)" >&2; exit 1; }
if [ -n "${NICE:-}" ]; then
  renice -n "$NICE" -p $$ >/dev/null
  # With autogroups the kernel shares CPUs between sessions first: niceness alone counts only
  # inside ours, so the session's group gets it too.
  [ ! -w /proc/$$/autogroup ] || echo "$NICE" >/proc/$$/autogroup
fi
command -v wrk >/dev/null || { echo "load.sh: wrk missing (run scripts/setup)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/purrvale-bench.XXXXXX")
server_pid="" nginx_pid="" pg_record="" cluster_pid="" wrk_prefix=()
cleanup() {
  trap - EXIT INT TERM
  [ -z "$server_pid" ] || { kill -TERM "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  [ -z "$cluster_pid" ] || { kill -TERM "$cluster_pid" 2>/dev/null; wait "$cluster_pid" 2>/dev/null; } || true
  [ -z "$nginx_pid" ] || { kill -QUIT "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; } || true
  # Every record left, not only the last: a run that failed between two clusters leaves one.
  local record
  for record in "$work"/pg*.record; do
    [ ! -f "$record" ] || "$root/scripts/pg-test-cluster" stop "$record" || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_until_up() {
  local url=$1
  for _ in $(seq 200); do
    curl -fs -o /dev/null "$url" && return 0
    sleep 0.05
  done
  echo "load.sh: nothing answers at $url" >&2
  return 1
}

# An RGB noise PNG of about 8 KiB (noise does not compress, so the file keeps its size).
make_picture() {
  python3 - "$1" <<'PY'
import random, struct, sys, zlib
side = 52
random.seed(7)
raw = b"".join(b"\0" + bytes(random.getrandbits(8) for _ in range(side * 3)) for _ in range(side))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
}

# post URL FIELD=VALUE... : a multipart post with curl; prints the reply.
post() {
  local url=$1 args=()
  shift
  for field in "$@"; do args+=(--form-string "$field"); done
  curl -fsS "${args[@]}" "$url"
}

seed_catalogue() {
  local i
  for i in $(seq 50); do
    "$server" catalogue add "${store_args[@]}" --title "Cat plush $i" --coins $((10 * i)) \
      --price "$i.99 EUR" --picture "$work/picture.png" >/dev/null
  done
}

# A token of the social login stand-in for account $1, signed with the key in file $2.
standin_token() {
  python3 - "$1" "$2" <<'PY'
import hashlib, hmac, sys, time
account, key = sys.argv[1], open(sys.argv[2], "rb").read().rstrip(b"\r\n")
signed = "standin.%s.%d" % (account.encode().hex(), int(time.time()) + 3600)
print(signed + "." + hmac.new(key, signed.encode(), hashlib.sha256).hexdigest())
PY
}

# register_accounts BASE [STANDIN_KEY_FILE]: with a key, each account first trades a stand-in
# token for a session, registers with it, and its line in accounts.txt carries it.
register_accounts() {
  local base=$1 key=${2:-} picture i reply session auth
  picture=$(base64 -w0 "$work/user.png")
  : >"$work/accounts.txt"
  for i in $(seq "$account_count"); do
    session="" auth=()
    if [ -n "$key" ]; then
      session=$(post "$base/auth/session" "token=$(standin_token "bench$i" "$key")" |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["session"])')
      auth=(-H "Authorization: Bearer $session")
    fi
    reply=$(curl -fsS "${auth[@]}" --form-string "fbid=bench$i" --form-string "name=Bench$i" \
      --form-string "userimage=$picture" --form-string "referencecode=bench$i" "$base/LoginData/InsertData.php")
    [ "$reply" = 1 ] || { echo "load.sh: registering bench$i gave '$reply'" >&2; return 1; }
    echo "bench$i|bench$i${session:+|$session}" >>"$work/accounts.txt"
  done
}

# The catalogue as "id|title|coins" lines, read back from the service itself.
read_catalogue() {
  curl -fsS "$1/LoginData/SelectData.php" | python3 -c '
import json, sys
for item in json.load(sys.stdin):
    print("%s|%s|%s" % (item["id"], item["title"], item["coins"]))' >"$work/catalogue.txt"
}

path_of() {
  case $1 in
    SelectData) echo /LoginData/SelectData.php ;;
    *) echo "/LoginData/$1.php" ;;
  esac
}

# The reply of one request of each endpoint, kept as the static file nginx serves.
capture_replies() {
  local base=$1 account=bench1 item
  item=$(head -n 1 "$work/catalogue.txt")
  mkdir -p "$work/static/LoginData"
  post "$base/LoginData/checkuser.php" "fbid=$account" >"$work/static/LoginData/checkuser.php"
  post "$base/LoginData/SelectUserData.php" "repeatuserid=$account" \
    >"$work/static/LoginData/SelectUserData.php"
  post "$base/LoginData/UpdateData.php" "referencecode=$account" updatecoins=1000000 updatelevel=1 \
    >"$work/static/LoginData/UpdateData.php"
  curl -fsS "$base/LoginData/SelectData.php" >"$work/static/LoginData/SelectData.php"
  post "$base/LoginData/InsertBuyerOrder.php" "buyerfbid=$account" "buyerreferencecode=$account" \
    "buyitemid=${item%%|*}" "buyitemtitle=$(echo "$item" | cut -d'|' -f2)" \
    "itemcost=${item##*|}" >"$work/static/LoginData/InsertBuyerOrder.php"
}

# to_ms 1.23ms|635.91us|1.02s -> milliseconds with two decimals
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000
    printf "%.2f", n }'
}

# run_wrk BACKEND ENDPOINT BASE_URL: one wrk run; appends "backend endpoint rps p50 p99 bad".
run_wrk() {
  local backend=$1 endpoint=$2 base=$3 out="$work/wrk-$1-$2.txt" script_args=()
  if [ "$endpoint" = SelectData ]; then
    script_args=(-s "$here/get.lua" "$base$(path_of "$endpoint")")
  else
    script_args=(-s "$here/post.lua" "$base$(path_of "$endpoint")" --
      "$endpoint" "$work/accounts.txt" "$work/catalogue.txt")
  fi
  local perf_pid="" perf_out="$work/perf-$1-$2.txt"
  if [ "${PERF_COUNTS:-0}" = 1 ] && [ -n "$server_pid" ]; then
    perf stat -x, -e 'syscalls:sys_enter_futex,syscalls:sys_enter_fcntl,context-switches,task-clock' \
      -p "$server_pid" -o "$perf_out" -- sleep "${duration%s}" &
    perf_pid=$!
  fi
  "${wrk_prefix[@]}" wrk -t "$wrk_threads" -c "$connections" -d "$duration" --latency "${script_args[@]}" >"$out"
  if [ -n "$perf_pid" ]; then
    wait "$perf_pid" || true
    awk -F, -v backend="$1" -v endpoint="$2" -v seconds="${duration%s}" \
      -v requests="$(awk '/requests in/ { print $1 }' "$out")" '
      /futex/ { futex = $1 } /fcntl/ { fcntl = $1 } /context-switches/ { switches = $1 }
      /task-clock/ { cores = $1 / 1000 / seconds }
      END { printf "%s|%s|%.3f|%.3f|%.3f|%.2f\n", backend, endpoint, futex / requests,
            fcntl / requests, switches / requests, cores }' "$perf_out" >>"$work/perf.txt"
  fi
  local rps p50 p99 bad errors
  rps=$(awk '/^Requests\/sec:/ { printf "%d", $2 }' "$out")
  p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' "$out")")
  p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$out")")
  bad=$(awk '/^unacceptable replies:/ { print $3 }' "$out")
  errors=$(awk '/Socket errors:/ { sub(/.*Socket errors: /, ""); print }' "$out")
  [ -z "$errors" ] || bad="$bad (socket errors: $errors)"
  echo "$backend|$endpoint|$rps|$p50|$p99|$bad" >>"$work/results.txt"
  echo "load.sh: $backend $endpoint: $rps req/s, $(awk '/^Transfer\/sec:/ { print $2 }' "$out")/s," \
    "p50 $p50 ms, p99 $p99 ms, bad $bad" >&2
}

# start_server [SERVE OPTIONS...]
start_server() {
  local port
  port=$(free_port)
  # Every client of the benchmark comes from one address: it may take all the connections.
  "$server" serve --listen "127.0.0.1:$port" --threads "$server_threads" "${store_args[@]}" \
    --connections-per-address 512 --body-memory-per-address 67108864 "$@" \
    >"$work/server.log" 2>&1 &
  server_pid=$!
  base="http://127.0.0.1:$port"
  wait_until_up "$base/healthz"
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

bench_service() {
  local backend=$1
  case $backend in
    sqlite) store_args=(--data-dir "$work/sqlite") ;;
    postgresql)
      pg_record="$work/pg-$backend.record"
      store_args=(--database "$("$root/scripts/pg-test-cluster" start --record "$pg_record")")
      ;;
  esac
  seed_catalogue
  start_server --auth open
  register_accounts "$base"
  read_catalogue "$base"
  [ -d "$work/static" ] || capture_replies "$base"
  for endpoint in "${endpoints[@]}"; do run_wrk "$backend" "$endpoint" "$base"; done
  stop_server
  [ -z "$pg_record" ] || stop_database
}

# start_session_database CPUS NAME: a fresh PostgreSQL (on CPUS unless empty) for strict
# sessions; sets store_args and session_options.
start_session_database() {
  local pin=() url
  [ -z "$1" ] || pin=(taskset -c "$1")
  pg_record="$work/pg-$2.record"
  # Its server and every backend it forks keep the CPUs of the script that started it.
  url=$("${pin[@]}" "$root/scripts/pg-test-cluster" start --record "$pg_record")
  store_args=(--database "$url")
  head -c 48 /dev/urandom | base64 -w0 >"$work/session.key"
  head -c 48 /dev/urandom | base64 -w0 >"$work/standin.key"
  session_options=(--auth strict --session-key-file "$work/session.key" --standin-key-file "$work/standin.key")
}

stop_database() {
  "$root/scripts/pg-test-cluster" stop "$pg_record" >/dev/null
  pg_record=""
}

# bench_sessions BACKEND: strict sessions on a fresh PostgreSQL, one instance; the account
# endpoints only.
bench_sessions() {
  local backend=$1 endpoint
  start_session_database "" "$backend"
  seed_catalogue
  start_server "${session_options[@]}"
  register_accounts "$base" "$work/standin.key"
  read_catalogue "$base"
  for endpoint in checkuser SelectUserData UpdateData InsertBuyerOrder; do run_wrk "$backend" "$endpoint" "$base"; done
  stop_server
  stop_database
}

# Splits the CPUs this script may use among wrk, nginx, PostgreSQL and two instances, a
# range each, so that two instances against one measures scaling, not sharing; with too few
# it says so and leaves every list empty (unpinned).
plan_cpus() {
  local cpus total needed next=0
  # The CPUs of our affinity mask, in order (nproc counts the same ones).
  mapfile -t cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
  total=${#cpus[@]}
  # nginx proxies for two instances, PostgreSQL answers both: each gets more than one instance.
  wrk_cpu_count=${WRK_CORES:-$(((total + 4) / 8))}
  nginx_cpu_count=${NGINX_CORES:-$(((total + 2) / 5))}
  instance_cpu_count=${INSTANCE_CORES:-$(((total - wrk_cpu_count - nginx_cpu_count) / 5))}
  [ "$instance_cpu_count" -ge 1 ] || instance_cpu_count=1
  pg_cpu_count=${PG_CORES:-$((total - wrk_cpu_count - nginx_cpu_count - 2 * instance_cpu_count))}
  needed=$((wrk_cpu_count + nginx_cpu_count + pg_cpu_count + 2 * instance_cpu_count))
  wrk_cpus="" nginx_cpus="" pg_cpus="" instance_cpus=()
  if [ "$wrk_cpu_count" -lt 1 ] || [ "$nginx_cpu_count" -lt 1 ] || [ "$pg_cpu_count" -lt 1 ] ||
    [ "$needed" -gt "$total" ]; then
    echo "load.sh: $total CPUs are too few to give wrk, nginx, PostgreSQL and two instances" \
      "CPUs of their own; running unpinned: two against one measures sharing, not scaling" >&2
    cpu_plan="unpinned ($total CPUs)"
    return 0
  fi
  # take N: the next N CPUs of the mask as a taskset list.
  take() {
    local IFS=,
    echo "${cpus[*]:next:$1}"
  }
  wrk_cpus=$(take "$wrk_cpu_count") && next=$((next + wrk_cpu_count))
  nginx_cpus=$(take "$nginx_cpu_count") && next=$((next + nginx_cpu_count))
  pg_cpus=$(take "$pg_cpu_count") && next=$((next + pg_cpu_count))
  instance_cpus[0]=$(take "$instance_cpu_count") && next=$((next + instance_cpu_count))
  instance_cpus[1]=$(take "$instance_cpu_count")
  cpu_plan="wrk on $wrk_cpus, nginx on $nginx_cpus, PostgreSQL on $pg_cpus, instances on ${instance_cpus[0]} and ${instance_cpus[1]}"
}

# start_cluster INSTANCES [SERVE OPTIONS...]: scripts/cluster with the CPU plan; sets base.
start_cluster() {
  local instances=$1 pins=() i
  shift
  [ -z "$nginx_cpus" ] || pins+=(--nginx-cpus "$nginx_cpus")
  for ((i = 0; i < instances; i++)); do
    [ -z "${instance_cpus[i]:-}" ] || pins+=(--instance-cpus "${instance_cpus[i]}")
  done
  : >"$work/cluster.url"
  "$root/scripts/cluster" "$instances" --database "${store_args[1]}" --port 0 --build "$build" \
    "${pins[@]}" -- "$@" >"$work/cluster.url" 2>"$work/cluster-$instances.log" &
  cluster_pid=$!
  while [ ! -s "$work/cluster.url" ]; do
    kill -0 "$cluster_pid" 2>/dev/null ||
      { cat "$work/cluster-$instances.log" >&2; echo "load.sh: scripts/cluster $instances ended" >&2; return 1; }
    sleep 0.05
  done
  base=$(head -n 1 "$work/cluster.url")
}

stop_cluster() {
  kill -TERM "$cluster_pid"
  wait "$cluster_pid" || true
  cluster_pid=""
}

# sched_seconds PID...: the CPU time those processes (every thread) ran so far and the time
# they waited, runnable, for a CPU (/proc/PID/task/TID/schedstat), in seconds: "RUN WAIT".
sched_seconds() {
  local pid
  for pid; do cat "/proc/$pid/task/"*/schedstat 2>/dev/null || true; done |
    awk '{ run += $1; wait += $2 } END { printf "%.3f %.3f", run / 1e9, wait / 1e9 }'
}

# The CPU time of this shell's finished children (bash's times, which a subshell would not
# see), in seconds.
children_seconds() {
  times >"$work/times.txt"
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$work/times.txt"
}

# scale_run INSTANCES ENDPOINT: one pg-scale wrk run, and how many CPUs each part kept busy
# in it (CPU seconds over wall seconds) against how many it was given: what bounds the run.
scale_run() {
  local instances=$1 endpoint=$2 servers nginx pg start_wall end_wall group
  servers=$(pgrep -P "$cluster_pid" -x purrvale-server | tr '\n' ' ')
  nginx=$(pgrep -P "$cluster_pid" -x nginx)
  nginx="$nginx $(pgrep -P "$nginx" | tr '\n' ' ')"
  pg=$(sed -n 's/^PG_TEST_PID=//p' "$pg_record")
  pg="$pg $(pgrep -P "$pg" | tr '\n' ' ')"
  local before after
  # shellcheck disable=SC2086 # the lists are pids, split on purpose
  before="$(sched_seconds $servers) $(sched_seconds $nginx) $(sched_seconds $pg)"
  children_seconds >"$work/wrk-before.txt"
  start_wall=$(date +%s.%N)
  run_wrk "pg-scale-$instances" "$endpoint" "$base"
  end_wall=$(date +%s.%N)
  # shellcheck disable=SC2086
  after="$(sched_seconds $servers) $(sched_seconds $nginx) $(sched_seconds $pg)"
  children_seconds >"$work/wrk-after.txt"
  local given="$((instance_cpu_count * instances)) $nginx_cpu_count $pg_cpu_count $wrk_cpu_count"
  [ -n "$wrk_cpus" ] || given="- - - -"
  # Per part "busy/given (+waiting)": CPUs kept busy, CPUs given, and CPUs' worth of time its
  # threads spent runnable but not running (taken by other processes on a shared machine).
  group=$(awk -v w="$(awk -v a="$start_wall" -v b="$end_wall" 'BEGIN { print b - a }')" \
    -v before="$before $(cat "$work/wrk-before.txt")" -v after="$after $(cat "$work/wrk-after.txt")" \
    -v given="$given" 'BEGIN {
      split(before, b, " "); split(after, a, " "); split(given, g, " ")
      for (i = 0; i < 3; i++)
        printf "%.1f/%s (+%.1f) ", (a[2 * i + 1] - b[2 * i + 1]) / w, g[i + 1], (a[2 * i + 2] - b[2 * i + 2]) / w
      printf "%.1f/%s", (a[7] - b[7]) / w, g[4] }')
  echo "pg-scale-$instances|$endpoint|$(tail -n 1 "$work/results.txt" | cut -d'|' -f3)|$group" >>"$work/cpu.txt"
  echo "load.sh: pg-scale-$instances $endpoint: CPUs busy/given (+waiting): instances, nginx," \
    "PostgreSQL, wrk: $group" >&2
}

# bench_scale: strict sessions on one PostgreSQL with the demo catalogue, one instance and then
# two behind nginx (scripts/cluster), each on CPUs of its own (plan_cpus), ROUNDS times in turn,
# with twice CONNECTIONS; the best round of each counts.
bench_scale() {
  local rounds=${ROUNDS:-2} instances endpoint extra=(--demo)
  plan_cpus
  echo "load.sh: pg-scale: $cpu_plan" >&2
  start_session_database "$pg_cpus" pg-scale
  wrk_prefix=()
  [ -z "$wrk_cpus" ] || wrk_prefix=(taskset -c "$wrk_cpus")
  local saved_wrk_threads=$wrk_threads saved_connections=$connections
  [ -z "$wrk_cpus" ] || wrk_threads=$wrk_cpu_count
  # Twice the connections: CONNECTIONS already saturate one instance, and as many in flight at
  # the same latency would cap two at the same rate.
  connections=$((2 * connections))
  scale_wrk_threads=$wrk_threads scale_connections=$connections
  scale_load_before=$(uptime | sed 's/.*load average: //')
  for _ in $(seq "$rounds"); do
    for instances in 1 2; do
      start_cluster "$instances" "${session_options[@]}" --threads "$server_threads" "${extra[@]}"
      if [ "${#extra[@]}" -gt 0 ]; then
        register_accounts "$base" "$work/standin.key"
        read_catalogue "$base"
        extra=()
      fi
      for endpoint in "${scale_endpoints[@]}"; do scale_run "$instances" "$endpoint"; done
      stop_cluster
    done
  done
  scale_load_after=$(uptime | sed 's/.*load average: //')
  wrk_prefix=() wrk_threads=$saved_wrk_threads connections=$saved_connections
  stop_database
}

# nginx serves the captured replies as static files, to posts as well (a 405 turned into 200).
bench_nginx() {
  local port
  port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $server_threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  open_file_cache max=64;
  client_body_temp_path $work/nginx/body;
  client_body_buffer_size 1m;
  default_type text/plain;
  server {
    listen 127.0.0.1:$port;
    root $work/static;
    error_page 405 =200 \$uri;
  }
}
EOF
  # nginx workers run as an unprivileged user: they may read the replies, nothing else here.
  chmod a+x "$work"
  chmod -R a+rX "$work/static" "$work/nginx"
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  wait_until_up "http://127.0.0.1:$port/LoginData/checkuser.php"
  for endpoint in "${endpoints[@]}"; do run_wrk nginx "$endpoint" "http://127.0.0.1:$port"; done
  kill -QUIT "$nginx_pid"
  wait "$nginx_pid" || true
  nginx_pid=""
}

print_table() {
  if grep -qv '^pg-scale-' "$work/results.txt"; then
    print_service_table
  fi
  print_scale_table
}

print_service_table() {
  echo "wrk -t$wrk_threads -c$connections -d$duration; purrvale-server --threads $server_threads;" \
    "nginx $server_threads workers; $account_count accounts; 50 catalogue items and every account with a $(stat -c %s "$work/picture.png")-byte PNG (Base64 in the replies)"
  echo
  echo "| endpoint | reply bytes | backend | requests/s | p50 ms | p99 ms | unacceptable replies |"
  echo "|---|---|---|---|---|---|---|"
  local endpoint backend line
  for endpoint in "${endpoints[@]}"; do
    for backend in $backends; do
      line=$(grep "^$backend|$endpoint|" "$work/results.txt" || true)
      [ -n "$line" ] || continue
      IFS='|' read -r _ _ rps p50 p99 bad <<<"$line"
      echo "| $endpoint | $(stat -c %s "$work/static$(path_of "$endpoint")" 2>/dev/null || echo -) | $backend | $rps | $p50 | $p99 | $bad |"
    done
  done
  if [ -s "$work/perf.txt" ]; then
    echo
    echo "| endpoint | backend | futex calls / request | fcntl calls / request | context switches / request | busy cores |"
    echo "|---|---|---|---|---|---|"
    while IFS='|' read -r backend endpoint futex fcntl switches cores; do
      echo "| $endpoint | $backend | $futex | $fcntl | $switches | $cores |"
    done <"$work/perf.txt"
  fi
}

print_scale_table() {
  [ -n "${cpu_plan:-}" ] || return 0
  echo
  echo "pg-scale: wrk -t$scale_wrk_threads -c$scale_connections -d$duration; purrvale-server --threads $server_threads;" \
    "strict sessions, demo catalogue; best of ${ROUNDS:-2} rounds; ${NICE:+nice $NICE; }$cpu_plan;" \
    "load average $scale_load_before before, $scale_load_after after"
  echo
  echo "| endpoint | kind | one instance req/s | two instances req/s | two / one | unacceptable replies (one, two) |"
  echo "|---|---|---|---|---|---|"
  local endpoint one two one_bad two_bad kind
  for endpoint in "${scale_endpoints[@]}"; do
    IFS='|' read -r one one_bad <<<"$(best_round pg-scale-1 "$endpoint")"
    IFS='|' read -r two two_bad <<<"$(best_round pg-scale-2 "$endpoint")"
    kind="read"
    [ "$endpoint" != UpdateData ] || kind="write"
    echo "| $endpoint | $kind | $one | $two |" \
      "$(awk -v a="$two" -v b="$one" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }') | $one_bad, $two_bad |"
  done
  echo
  echo "CPUs busy / given (+ CPUs' worth of waiting for one) in those rounds: a part busy near its"
  echo "share bounds the run; one below its share but waiting lost its CPUs to other processes."
  echo
  echo "| endpoint | instances behind nginx | instances | nginx | PostgreSQL | wrk |"
  echo "|---|---|---|---|---|---|"
  local instances rps busy
  for endpoint in "${scale_endpoints[@]}"; do
    for instances in 1 2; do
      rps=$(best_round "pg-scale-$instances" "$endpoint" | cut -d'|' -f1)
      busy=$(awk -F'|' -v b="pg-scale-$instances" -v e="$endpoint" -v r="$rps" \
        '$1 == b && $2 == e && $3 == r { print $4; exit }' "$work/cpu.txt" 2>/dev/null)
      [ -z "$busy" ] || echo "| $endpoint | $instances | ${busy//) /) | } |"
    done
  done
}

# best_round BACKEND ENDPOINT: "requests/s|unacceptable replies" of its fastest round.
best_round() {
  awk -F'|' -v b="$1" -v e="$2" '$1 == b && $2 == e && $3 + 0 >= best { best = $3 + 0; bad = $6 }
    END { printf "%d|%s\n", best, bad == "" ? "-" : bad }' "$work/results.txt"
}

make_picture "$work/picture.png"
cp "$work/picture.png" "$work/user.png"
: >"$work/results.txt"
for backend in $backends; do
  case $backend in
    sqlite | postgresql) bench_service "$backend" ;;
    nginx) bench_nginx ;;
    pg-sessions) bench_sessions "$backend" ;;
    pg-scale) bench_scale ;;
    *) echo "load.sh: unknown back end $backend" >&2; exit 2 ;;
  esac
done
print_table | tee "$build/bench-server.md"
