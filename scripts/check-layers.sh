#!/usr/bin/env bash
# The game library's folders from the bottom up: a folder includes only its
# own headers and those of the folders below it. The rulebook (rules/) is
# data below everything that plays, paints or simulates by it. The machine's methods spread
# over cabinet/ and online/, so those stand above machine/; the scenes stand
# on everything. Prints every include that runs upward and fails if any does.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform rules art record machine cabinet online scenes)

rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}

bad=0
for folder in "${layers[@]}"; do
  [ -d "$folder" ] || continue
  mine=$(rank "$folder")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    theirs=$(rank "$target")
    [ "$theirs" -lt 0 ] && continue  # apps/ and the like are not the library's
    if [ "$theirs" -gt "$mine" ]; then
      echo "$file:$line: $folder includes $target, which stands above it"
      bad=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done
# The headless engine is the tests', the console's and the simulator's: no
# part of the game reaches it, so no rule can look through its inspection
# door at the presentation.
while IFS=: read -r file line _; do
  echo "$file:$line: the game includes the headless engine"
  bad=1
done < <(grep -rnE '^#include "platform/headless/' "${layers[@]}" --include='*.h' --include='*.cpp' |
  grep -v '^platform/headless/' || true)
# The machine's way in for tests is theirs, the benchmarks', the fuzzers' and
# the simulator's (where it stands in for the menu): no scene, shell or part
# of the game sets the machine's state through it.
while IFS=: read -r file line _; do
  echo "$file:$line: includes the machine's way in for tests"
  bad=1
done < <(grep -rnE '^#include "machine/controller_access.h"' "${layers[@]}" apps --include='*.h' --include='*.cpp' |
  grep -v '^apps/sim/runner.cpp:' || true)
exit $bad
