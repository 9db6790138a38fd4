#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and fuzzes each.
#   scripts/fuzz.sh [SECONDS_EACH] [PARALLEL] [TARGET ...]
# SECONDS_EACH defaults to 600; PARALLEL (targets run at once) to 2. The
# working corpus grows in build/fuzz/corpus/<target>/ (seeded from
# fuzz/corpus/<target>/); crashes are written to build/fuzz/crashes/. Exits 1
# when any target found a fault. With SECONDS_EACH of 15 or less it is the
# short slice scripts/test.sh runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
parallel=${2:-2}
shift $(( $# > 2 ? 2 : $# )) || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(board names settings console money led record service_form record_text report)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "pubfruit: clang++ is not installed; the fuzz targets are skipped (scripts/setup.sh installs it)" >&2
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPUBFRUIT_FUZZ=ON \
  -DPUBFRUIT_TESTS=OFF -DPUBFRUIT_BENCH=OFF >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "fuzz_$t"); done
mkdir -p build/fuzz
cmake --build build/fuzz -j "$jobs" "${build_targets[@]}" >build/fuzz/build.log 2>&1 ||
  { tail -40 build/fuzz/build.log >&2; exit 1; }

mkdir -p build/fuzz/crashes build/fuzz/logs
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1
  mkdir -p "build/fuzz/corpus/$t"
  # The first folder takes what the run finds; the tree's seeds are only read.
  if build/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crashes/$t-" "build/fuzz/corpus/$t" "fuzz/corpus/$t" \
      >"build/fuzz/logs/$t.log" 2>&1; then
    echo "pubfruit fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/logs/$t.log" | grep -o '[0-9]*$') runs in ${seconds} s, nothing found"
  else
    echo "pubfruit fuzz $t: FOUND A FAULT; see build/fuzz/logs/$t.log and build/fuzz/crashes/" >&2
    tail -40 "build/fuzz/logs/$t.log" >&2
    return 1
  fi
}

status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
