#!/usr/bin/env bash
# Builds the simulator optimised and runs it with the given arguments, for
# example: ./scripts/sim.sh --spins 1000000 --player casual --json r.json
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh sim >&2

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs" --target pubfruit-sim >&2
exec build/release/pubfruit-sim "$@"
