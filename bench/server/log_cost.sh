#!/usr/bin/env bash
# What the access log costs: requests/s of checkuser and SelectUserData on SQLite with each
# variant of the service, the variants taking turns round after round on one data directory
# (a shared machine drifts, so compare the rounds' ratios, not single figures).
#
#   bench/server/log_cost.sh BUILD_DIR 'NAME|SERVER_BINARY|SERVE OPTIONS' ...
#   e.g. bench/server/log_cost.sh build 'default|build/server/purrvale-server|' \
#          'file|build/server/purrvale-server|--access-log /tmp/access.log'
#   env: ROUNDS (3) DURATION (5s) CONNECTIONS (64) WRK_THREADS (4) SERVER_THREADS (8)
#        ACCOUNTS (256) ENDPOINTS ("checkuser SelectUserData")
#        SYSCALLS=1: also count the system calls of each variant's server (perf stat) per request
# Prints one line a run (requests/s, the server's CPU time a request), then the ratios of each
# variant to the first, round by round.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
rounds=${ROUNDS:-3}
duration=${DURATION:-5s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
server_threads=${SERVER_THREADS:-8}
account_count=${ACCOUNTS:-256}
read -r -a endpoints <<<"${ENDPOINTS:-checkuser SelectUserData}"

work=$(mktemp -d "${TMPDIR:-/tmp}/purrvale-logcost.XXXXXX")
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || { kill -TERM "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

start() { # BINARY OPTIONS...
  local binary=$1
  shift
  "$binary" serve --listen "127.0.0.1:$port" --threads "$server_threads" --data-dir "$work/sqlite" \
    --auth open --connections-per-address 512 "$@" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do curl -fs -o /dev/null "$base/healthz" && return 0; sleep 0.05; done
  echo "log_cost.sh: $binary did not start" >&2
  return 1
}

# The user and system time of process $1, in clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

stop() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

# Accounts with a picture of about 4 KiB, so SelectUserData's reply is of the usual size.
start "$build/server/purrvale-server"
picture=$(head -c 4096 /dev/urandom | base64 -w0)
: >"$work/accounts.txt"
for i in $(seq "$account_count"); do
  curl -fsS -o /dev/null --form-string "fbid=bench$i" --form-string "name=Bench$i" \
    --form-string "userimage=$picture" --form-string "referencecode=bench$i" "$base/LoginData/InsertData.php"
  echo "bench$i|bench$i" >>"$work/accounts.txt"
done
: >"$work/catalogue.txt"
stop

declare -A rps cpu
for round in $(seq "$rounds"); do
  for variant in "$@"; do
    IFS='|' read -r name binary options <<<"$variant"
    read -r -a option_words <<<"$options"
    start "$binary" "${option_words[@]}"
    for endpoint in "${endpoints[@]}"; do
      counting=()
      if [ "${SYSCALLS:-0}" = 1 ]; then
        perf stat -x, -e "${SYSCALL_EVENTS:-syscalls:sys_enter_*}" -p "$server_pid" -o "$work/perf.txt" &
        counting=($!)
      fi
      cpu_before=$(cpu_ticks "$server_pid")
      wrk -t "$wrk_threads" -c "$connections" -d "$duration" -s "$here/post.lua" \
        "$base/LoginData/$endpoint.php" -- "$endpoint" "$work/accounts.txt" "$work/catalogue.txt" \
        >"$work/wrk.txt"
      cpu_after=$(cpu_ticks "$server_pid")
      requests=$(awk '/requests in/ { print $1 }' "$work/wrk.txt")
      rps[$round,$name,$endpoint]=$(awk '/^Requests\/sec:/ { printf "%d", $2 }' "$work/wrk.txt")
      cpu[$round,$name,$endpoint]=$(awk -v t=$((cpu_after - cpu_before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
        'BEGIN { printf "%.1f", t / hz * 1e6 / n }')
      line="round $round $name $endpoint: ${rps[$round,$name,$endpoint]} req/s, server CPU ${cpu[$round,$name,$endpoint]} us/request"
      if [ ${#counting[@]} -gt 0 ]; then
        kill -INT "${counting[0]}"
        wait "${counting[0]}" || true
        line+=$(awk -F, -v n="$requests" '$1 ~ /^[0-9]+$/ && $1 > 0 {
            sub("syscalls:sys_enter_", "", $3); total += $1; if ($1 / n >= 0.01) each = each sprintf(" %s %.2f", $3, $1 / n)
          } END { printf ", syscalls/request %.2f:%s", total / n, each }' "$work/perf.txt")
      fi
      echo "$line"
    done
    stop
  done
done

# ratios TABLE NAME ENDPOINT: NAME's figure over the first variant's, round by round.
ratios() {
  local -n table=$1
  local round out=""
  for round in $(seq "$rounds"); do
    out+=" $(awk -v a="${table[$round,$2,$3]}" -v b="${table[$round,$first,$3]}" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
  done
  echo "$out"
}

first=${1%%|*}
for variant in "${@:2}"; do
  name=${variant%%|*}
  for endpoint in "${endpoints[@]}"; do
    echo "$endpoint: $name / $first by round:$(ratios rps "$name" "$endpoint") (requests/s)"
    echo "$endpoint: $name / $first by round:$(ratios cpu "$name" "$endpoint") (server CPU a request)"
  done
done
