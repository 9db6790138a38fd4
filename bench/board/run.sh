#!/usr/bin/env bash
# Loopback benchmark of pubfruit-board with wrk, bounded in time (about three
# minutes): SQLite submissions and board fetches on two cores, each beside
# its ceiling measured on the same cores in the same run (haproxy answering
# the same board body with `http-request return`; a bare C loop doing the
# same SQLite transactions on the same disk), the p99 under 1,000 kept-alive
# connections (closed-loop with wrk, and open-loop at a fixed rate with
# bench/board/paced.c), then PostgreSQL with one and two service processes behind
# haproxy, and a run in which one of the two is killed. BENCH_SECONDS sets
# each run's length. The goals: fetches at least 0.5 of the haproxy ceiling,
# submissions at least 0.8 of the C loop, and under 1,000 connections a p99
# under 20 ms for fetches and 50 ms for submissions.
# PostgreSQL commits without waiting for its disk (BENCH_PG_SYNC=on waits):
# what is measured is the service, and a killed service process loses
# nothing either way; only the database server's own crash would.
set -euo pipefail
cd "$(dirname "$0")/../.."
secs=${BENCH_SECONDS:-8}
board=${BENCH_BOARD:-build/release/pubfruit-board}  # BENCH_BOARD: another build to compare
[ -x "$board" ] || { echo "build pubfruit-board first (cmake --build build/release --target pubfruit-board)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing (./scripts/setup.sh installs it)" >&2; exit 2; }
cores=$(nproc)
[ "$cores" -ge 15 ] || echo "note: fewer than 15 cores; service, database, balancer and wrk share them" >&2
pin() { if [ "$cores" -ge 15 ]; then taskset -c "$1" "${@:2}"; else "${@:2}"; fi; }
# The same for a background process: it becomes the background job itself,
# so that $! is its own id.
spawn() { if [ "$cores" -ge 15 ]; then exec taskset -c "$1" "${@:2}"; else exec "${@:2}"; fi; }

work=$(mktemp -d /tmp/pubfruit-bench-XXXXXX)
chmod 711 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}" $(cat "$work"/*.pid 2>/dev/null); do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${pgbin:-}" ] && [ -d "$work/pg/data" ]; then $as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true; fi
  if [ -z "${BENCH_KEEP:-}" ]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT

# start_board CORES NAME SETTINGS... : prints the address
start_board() {
  local cpu=$1 name=$2; shift 2
  spawn "$cpu" "$board" --set port=0 --set log_requests=false --set limits.rate_per_second=0 \
    --set names.registrations_per_hour=0 --set limits.connections=2048 --set limits.connections_per_address=2048 "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  echo $! >"$work/$name.pid"
  for _ in $(seq 1 100); do
    grep -q "listening on" "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/$name.out"
}

# wrk_run NAME ADDRESS LUA [TAG]: prints requests/s, p99 and the counts
wrk_run() {
  local name=$1 url=$2 lua=$3 tag=${4:-}
  pin "$wrk_cpus" wrk -t"$wrk_threads" -c"${conns:-32}" -d"${secs}s" --latency -s "bench/board/$lua" "$url" -- "$tag" >"$work/$name.wrk" 2>&1 || true
  local rps p99 total non2xx errors
  rps=$(awk '/Requests\/sec/ {print $2}' "$work/$name.wrk")
  p99=$(awk '$1 == "99%" {print $2}' "$work/$name.wrk")
  total=$(awk '/requests in/ {print $1}' "$work/$name.wrk")
  non2xx=$(awk '/Non-2xx/ {print $NF}' "$work/$name.wrk"); non2xx=${non2xx:-0}
  errors=$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$work/$name.wrk"); errors=${errors:-0}
  printf '%-44s %10s req/s  p99 %-9s %9s answered  %5s non-2xx  %5s socket errors\n' "$name" "$rps" "$p99" "$total" "$non2xx" "$errors"
  echo "$total $non2xx" >"$work/$name.count"
}

# BENCH_CPUS and BENCH_WRK_CPUS: the SQLite part's cores for the service (and
# its ceilings) and for wrk, on a machine shared with other measurements.
cpus=${BENCH_CPUS:-2-3}
wrk_cpus=${BENCH_WRK_CPUS:-9-10} wrk_threads=2

submissions() { "$board" --set "database=$1" stats | awk '$1 == "submissions" {print $2}'; }

echo "== SQLite, the service on two cores, each run beside its ceiling =="
# The machine may be shared: each ceiling is measured right after the run it
# bounds, on the same cores, so that both meet the same load.
db="$work/bench.db"
addr=$(start_board "$cpus" sqlite --set "database=$db" --set threads=2)
wrk_run "sqlite submissions" "$addr" submit.lua s
read -r total non2xx <"$work/sqlite submissions.count"
echo "  submissions kept: $(submissions "$db") of $((total - non2xx)) acknowledged"
# The same statements a submission makes (the name's owner, then the score
# in one transaction), in a bare loop on a database file of the same kind.
cc -O2 -o "$work/loop" bench/board/sqlite_loop.c -lsqlite3
pin "$cpus" "$work/loop" "$work/loop.db" "$secs" >"$work/loop.out"
loop_rps=$(cat "$work/loop.out")
printf '%-44s %10s tx/s\n' "bare C loop, same SQLite transactions" "$loop_rps"
# The service's writer groups up to 256 scores in one commit: the same loop
# grouping as it does is the ceiling for the way the service writes.
pin "$cpus" "$work/loop" "$work/loop256.db" "$secs" 256 >"$work/loop256.out"
loop256_rps=$(cat "$work/loop256.out")
printf '%-44s %10s scores/s\n' "bare C loop, 256 scores to a commit" "$loop256_rps"

body=$(curl -s --data-binary @<(sed -n 's/^wrk.body = "\(.*\)"$/\1/p' bench/board/fetch.lua) \
  -H 'Content-Type: application/x-www-form-urlencoded' "$addr/android/weekly.php")
# haproxy answering the same body with nothing behind it.
ceiling_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/ceiling.cfg" <<CFG
global
  maxconn 4096
  nbthread 2
defaults
  mode http
  timeout client 10s
frontend ceiling
  bind 127.0.0.1:$ceiling_port
  http-request return status 200 content-type "text/plain; charset=utf-8" string "$body"
CFG
spawn "$cpus" haproxy -f "$work/ceiling.cfg" -db >"$work/ceiling.log" 2>&1 &
ceiling_pid=$!
pids+=($ceiling_pid)
sleep 1
wrk_run "sqlite board fetches (100 rows)" "$addr" fetch.lua
wrk_run "haproxy http-request return (same body)" "http://127.0.0.1:$ceiling_port" fetch.lua
rps() { awk '/Requests\/sec/ {print $2}' "$work/$1.wrk"; }
awk -v f="$(rps "sqlite board fetches (100 rows)")" -v h="$(rps "haproxy http-request return (same body)")" \
  -v s="$(rps "sqlite submissions")" -v l="$loop_rps" -v g="$loop256_rps" 'BEGIN {
    printf "  fetches: %.2f of the haproxy ceiling (goal 0.5)\n", f / h
    printf "  submissions: %.2f of the bare C loop (goal 0.8; the loop commits each one alone)\n", s / l
    printf "  submissions: %.2f of the bare C loop grouping 256 to a commit, as the service does\n", s / g }'
# Under 1,000 connections wrk keeps one request on each, so a p99 is about
# 1,000 over the rate: the ceiling's own p99 under the same load stands beside.
conns=1000 wrk_run "sqlite fetches, 1000 connections" "$addr" fetch.lua
conns=1000 wrk_run "haproxy http-request return, 1000 connections" "http://127.0.0.1:$ceiling_port" fetch.lua
kill "$ceiling_pid" 2>/dev/null || true
conns=1000 wrk_run "sqlite submissions, 1000 connections" "$addr" submit.lua t
# wrk sends a connection's next request only once the last is answered, so
# its p99 above is mostly 1,000 over the rate. What a player meets under a
# heavy load that does not saturate the service: requests sent at a fixed
# rate, half and 8/10 of the rate wrk reached, over the same connections.
cc -O2 -pthread -o "$work/paced" bench/board/paced.c
paced_run() {  # NAME submit|fetch WRK-RUN FRACTION
  local rate
  rate=$(awk -v r="$(rps "$3")" -v f="$4" 'BEGIN {printf "%.0f", r * f}')
  printf '%-44s ' "$1"
  pin "$wrk_cpus" "$work/paced" "${addr##*:}" "$rate" "$secs" 1000 "$2" "$2$4"
}
for f in 0.5 0.8; do
  paced_run "sqlite submissions at $f of that, paced" submit "sqlite submissions, 1000 connections" "$f"
  paced_run "sqlite fetches at $f of wrk's rate, paced" fetch "sqlite fetches, 1000 connections" "$f"
done
kill "$(cat "$work/sqlite.pid")"

# BENCH_POSTGRES=0: the SQLite part alone.
[ "${BENCH_POSTGRES:-1}" = 0 ] && exit 0

echo "== PostgreSQL behind haproxy =="
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=""
mkdir -p "$work/pg"
if [ "$(id -u)" -eq 0 ]; then chown postgres "$work/pg"; as_pg="runuser -u postgres --"; fi
$as_pg "$pgbin/initdb" -D "$work/pg/data" -A trust -U postgres -E UTF8 >/dev/null
pin 4-7 $as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -w -l "$work/pg/log" \
  -o "-k $work/pg -c listen_addresses='' -c max_connections=100 -c synchronous_commit=${BENCH_PG_SYNC:-off}" start >/dev/null
pg="host=$work/pg dbname=postgres user=postgres"

# Each service process has one core of its own, so two of them can show what
# a second machine would add.
a=$(start_board 2 pg-a --set "database=$pg" --set threads=4 --set db_connections=4)
b=$(start_board 3 pg-b --set "database=$pg" --set threads=4 --set db_connections=4)
hostport() { echo "${1#http://}"; }
lb_config() {
  cat >"$work/haproxy.cfg" <<CFG
global
  maxconn 4096
  nbthread 3
defaults
  mode http
  timeout connect 2s
  timeout client 10s
  timeout server 10s
  timeout check 2s
  option http-keep-alive
frontend board
  bind 127.0.0.1:0
  default_backend services
backend services
  balance roundrobin
  option httpchk GET /healthz
  default-server inter 500ms fall 2 rise 2
$(for s in "$@"; do echo "  server $s $(hostport "$(eval echo \$$s)") check"; done)
CFG
}
# haproxy needs a known port: take a free one from the kernel.
lb_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
start_lb() {
  lb_config "$@"
  sed -i "s/bind 127.0.0.1:0/bind 127.0.0.1:$lb_port/" "$work/haproxy.cfg"
  spawn 8,11,12 haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
  lb_pid=$!
  pids+=($lb_pid)
  sleep 1
}
stop_lb() { kill "$lb_pid" 2>/dev/null || true; wait "$lb_pid" 2>/dev/null || true; }

# The balancer and wrk get three and four cores here, so that they are not
# what limits two service processes.
conns=64 wrk_cpus=9,10,13,14 wrk_threads=4
start_lb a
wrk_run "pg, one process behind haproxy" "http://127.0.0.1:$lb_port" submit.lua p1
stop_lb
start_lb a b
wrk_run "pg, two processes behind haproxy" "http://127.0.0.1:$lb_port" submit.lua p2
before=$(submissions "$pg")
( sleep "$((secs / 2))"; kill -9 "$(cat "$work/pg-b.pid")" ) &
wrk_run "pg, two processes, one killed mid-run" "http://127.0.0.1:$lb_port" submit.lua pk
read -r total non2xx <"$work/pg, two processes, one killed mid-run.count"
after=$(submissions "$pg")
echo "  submissions kept in the killed run: $((after - before)) of $((total - non2xx)) acknowledged"
stop_lb
