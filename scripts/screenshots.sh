#!/usr/bin/env bash
# Remakes the README's pictures: each docs/screenshots/NAME.txt is played in
# the desktop game on SDL's dummy drivers and saved as NAME.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
. scripts/jobs.sh
cmake --build build/release -j "$(pubfruit_jobs)" --target pubfruit >&2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for script in docs/screenshots/*.txt; do
  name=$(basename "$script" .txt)
  XDG_DATA_HOME="$scratch/$name" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    build/release/pubfruit --mute --script "$script" --screenshot "docs/screenshots/$name.png"
done
