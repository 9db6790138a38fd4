#!/usr/bin/env bash
# Builds pubfruit and plays it: in a window (the desktop game, from the main
# menu) when there is a display, otherwise the machine on the console,
# interactive on standard input. PUBFRUIT_CONSOLE=1 asks for the console.
# The record is kept in the player's data folder either way.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null

if [ -z "${PUBFRUIT_CONSOLE:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  cmake --build build/release -j "$jobs" --target pubfruit >&2
  exec build/release/pubfruit "$@"
fi

cmake --build build/release -j "$jobs" --target pubfruit-console >&2

data="${XDG_DATA_HOME:-$HOME/.local/share}/pubfruit"
mkdir -p "$data"
if [ ! -f "$data/record.db" ]; then
  # First start: the record the main menu writes on a new device.
  build/release/pubfruit-console --store "$data/record.db" >/dev/null <<'FIRST'
store set firstrun int 1
store set sound_status str on
store set playername str " "
store set currentscore str 0
store set credits int 50
store set bank str 0
store set money_in str 200
store set money_out str 160
store set lastwin str 0
store set streak_bank str 0
store set hopper str 250
store set win_bank str 0
store set profit_bank str 0
store set cashbox str 0
store set percentage str 0
store set totalspins int 0
store set game_type str normal
store set reel1pos int 1
store set reel2pos int 1
store set reel3pos int 1
store set savebank str 0
store set savecredits int 0
store set globalholder int 0
FIRST
fi
echo "pubfruit: type 'tap StartButton', 'wait 2', 'get credits', 'control Reel1', ... (Ctrl-D quits)" >&2
exec build/release/pubfruit-console --store "$data/record.db" --start Main "$@"
