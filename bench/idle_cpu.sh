#!/usr/bin/env bash
# The desktop's CPU on an idle machine screen: the game started on "Main"
# under Xvfb, left alone for 5 s, then its CPU time over the next 20 s.
#   bench/idle_cpu.sh [DESKTOP_BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/pubfruit}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
xvfb-run -a -s "-screen 0 800x1400x24" bash -c '
  SDL_AUDIODRIVER=dummy "$0" --start Main --mute --data "$1" 2>/dev/null &
  pid=$!
  sleep 5
  a=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
  sleep 20
  b=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
  kill -TERM $pid
  sleep 1
  kill -KILL $pid 2>/dev/null || true
  ticks=$(getconf CLK_TCK)
  awk -v d=$((b - a)) -v t="$ticks" "BEGIN { printf \"idle machine screen: %.2f%% of a core (%d ticks of 1/%d s in 20 s)\\n\", 100 * d / t / 20, d, t }"
' "$bin" "$data"
