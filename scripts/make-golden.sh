#!/usr/bin/env bash
# Writes the golden files of tests/golden/ from a built tree: the simulator's
# summary, JSON and CSV of a fixed-seed run for each player, and the console's
# whole answers to every scenario script. The golden test compares the same
# runs byte for byte, so a change that should not change play is proven not to.
#   scripts/make-golden.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
golden=tests/golden
for player in casual expert; do
  "$build/pubfruit-sim" --spins 20000 --seed 1 --player "$player" --threads 4 --quiet \
    --json "$golden/sim_$player.json" --csv "$golden/sim_$player.csv" >"$golden/sim_$player.txt"
done
# The console scripts of tests/golden/scripts.list, as the golden test reads it.
while read -r name script; do
  case "$name" in '' | '#'*) continue ;; esac
  "$build/pubfruit-console" "$script" >"$golden/console_$name.txt"
done <"$golden/scripts.list"
echo "golden files written to $golden/"
