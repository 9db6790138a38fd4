#!/usr/bin/env bash
# The simulator's speed on one core, beside a bare loop doing one spin's
# arithmetic with the game's own random source, run in the same process and
# so on the same (perhaps busy) machine: spins a second for each, median of
# five, and their ratio. With --callgrind, also the instructions a spin of
# the simulator (valgrind's count, steady on a shared machine).
#   bench/sim_speed.sh [--callgrind] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
callgrind=false
[ "${1:-}" = "--callgrind" ] && { callgrind=true; shift; }
build=${1:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target pubfruit_bench pubfruit-sim >/dev/null
out=$(mktemp)
trap 'rm -f "$out" "$out".*' EXIT
taskset -c "${PUBFRUIT_BENCH_CPU:-0}" "$build/pubfruit_bench" --benchmark_filter='BM_SimPlayer|BM_ReferenceSpin' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
rate = {}
for b in runs:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"].replace("BM_SimPlayer/0", "casual").replace("BM_SimPlayer/1", "expert")
    rate[name.replace("BM_ReferenceSpin", "reference")] = b["spins/s"]
ref = rate["reference"]
print(f"reference loop  {ref:12,.0f} spins/s")
for p in ("casual", "expert"):
    print(f"{p:15} {rate[p]:12,.0f} spins/s   1/{ref / rate[p]:.0f} of the reference loop")
PY
if $callgrind; then
  # Two runs of one machine, 2,000 and 6,000 spins: the difference is 4,000
  # spins without the start-up.
  for p in casual expert; do
    for n in 2000 6000; do
      valgrind --tool=callgrind --callgrind-out-file="$out.$p.$n" "$build/pubfruit-sim" --spins $n --block $n \
        --player $p --quiet >/dev/null 2>"$out.$p.$n.log"
    done
    a=$(sed -n 's/.*Collected : //p' "$out.$p.2000.log")
    b=$(sed -n 's/.*Collected : //p' "$out.$p.6000.log")
    echo "$p: $(((b - a) / 4000)) instructions a spin"
  done
fi
