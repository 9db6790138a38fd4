#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine (munge, slurmctld and slurmd
# from a generated configuration in a temporary folder), runs a small
# simulator campaign through scripts/sim-slurm.sh as a 4-task array with its
# merge job, and checks that the merged summary, JSON and CSV are byte for
# byte those of the same run in one process. Everything it starts is stopped
# again. Exits 77 (skipped) with the reason where Slurm cannot be started.
#   scripts/test-slurm.sh [PUBFRUIT-SIM]
set -uo pipefail
cd "$(dirname "$0")/.."
sim=${1:-build/release/pubfruit-sim}
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")

skip() {
  echo "SKIPPED: the Slurm array test cannot run here: $*" >&2
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  for log in "$tmp"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

[ -x "$sim" ] || { echo "FAILED: no simulator at $sim" >&2; exit 1; }
for tool in munged slurmctld slurmd sbatch scontrol sinfo; do
  command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (Debian: slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "the generated cluster runs its daemons as root, and this is user $(id -un)"

tmp=$(mktemp -d /tmp/pubfruit-slurm-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# munge: its own key, socket, logs and seed in the temporary folder.
dd if=/dev/urandom of="$tmp/munge.key" bs=1024 count=1 status=none
chmod 600 "$tmp/munge.key"
# Its origin is given, so it does not look the machine's name up (in DNS,
# where /etc/hosts lacks it).
origin=()
munged --help 2>&1 | grep -q -- '--origin' && origin=(--origin=127.0.0.1)
munged "${origin[@]}" --key-file="$tmp/munge.key" --socket="$tmp/munge.socket" --pid-file="$tmp/munged.pid" \
  --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" --force --foreground \
  >>"$tmp/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$tmp/munge.socket" ] && break; sleep 0.1; done
[ -S "$tmp/munge.socket" ] || skip "munged did not start ($(tail -n 1 "$tmp/munged.log" 2>/dev/null))"

# Two free ports above the usual ones.
port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
ctl_port=$(port)
node_port=$(port)
while [ "$node_port" = "$ctl_port" ]; do node_port=$(port); done
host=$(hostname -s)
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4

mkdir -p "$tmp/state" "$tmp/spool"
cat >"$tmp/slurm.conf" <<EOF
ClusterName=pubfruit-test
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctl_port
SlurmdPort=$node_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge.socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF=$tmp/slurm.conf

slurmctld -D -i -f "$SLURM_CONF" >>"$tmp/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >>"$tmp/slurmd.log" 2>&1 &
pids+=($!)
up=0
for _ in $(seq 100); do
  if sinfo -h -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'; then up=1; break; fi
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || break 2; done
  sleep 0.2
done
[ "$up" = 1 ] || skip "the one-node cluster did not come up: $(tail -n 2 "$tmp/slurmctld.log" "$tmp/slurmd.log" 2>/dev/null | tr '\n' ' ')"

# The campaign: 4 tasks of a 3,000-spin run in blocks of 500 (the last task
# has one block more than the first), then the same run in one process.
args=(--spins 3000 --seed 5 --player casual --block 500)
timeout 120 scripts/sim-slurm.sh "${args[@]}" --tasks 4 --out "$tmp/cluster" --sim "$sim" --wait \
  -- --partition=test --time=5 || fail "the Slurm campaign did not finish"
"$sim" "${args[@]}" --quiet --json "$tmp/one.json" --csv "$tmp/one.csv" >"$tmp/one.txt" || fail "the one-process run failed"
[ "$(wc -l <"$tmp/cluster/tasks.txt")" = 4 ] || fail "the campaign was not split into 4 tasks"
cmp "$tmp/one.txt" "$tmp/cluster/summary.txt" || fail "the merged summary differs from the one-process run"
cmp "$tmp/one.json" "$tmp/cluster/report.json" || fail "the merged JSON differs from the one-process run"
cmp "$tmp/one.csv" "$tmp/cluster/series.csv" || fail "the merged CSV differs from the one-process run"
echo "slurm: a 4-task array and its merge gave the one-process report byte for byte"
