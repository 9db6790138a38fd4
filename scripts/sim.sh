#!/usr/bin/env bash
# Builds the simulator optimised and runs it with the given arguments, for
# example: ./scripts/sim.sh --spins 1000000 --player casual --json r.json
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh sim >&2

. scripts/jobs.sh
jobs=$(pubfruit_jobs)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs" --target pubfruit-sim >&2
# The README's examples write their reports here, out of the clone's tree.
mkdir -p build/sim
exec build/release/pubfruit-sim "$@"
