#!/usr/bin/env bash
# Remakes the README's pictures: each docs/screenshots/NAME.txt is played in
# the desktop game on SDL's dummy drivers and saved as NAME.png (the game
# starts its own leaderboard service, so the name panel is the real one);
# then the web game on a phone, upright and sideways (phone.png,
# landscape.png).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
. scripts/jobs.sh
cmake --build build/release -j "$(pubfruit_jobs)" --target pubfruit pubfruit-board >&2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for script in docs/screenshots/*.txt; do
  name=$(basename "$script" .txt)
  XDG_DATA_HOME="$scratch/$name" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    build/release/pubfruit --mute --script "$script" --screenshot "docs/screenshots/$name.png"
done
./scripts/setup.sh test >/dev/null
./scripts/web.sh --build-only >&2
node tests/web/shots.js build/web/test-site docs/screenshots
