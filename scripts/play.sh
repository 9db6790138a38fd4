#!/usr/bin/env bash
# Builds pubfruit and plays it: in a window (the desktop game, from the main
# menu) when there is a display, otherwise the machine on the console,
# interactive on standard input. PUBFRUIT_CONSOLE=1 asks for the console.
# The record is kept in the player's data folder either way.
# `./scripts/play.sh --install` instead puts pubfruit, pubfruit-console and
# pubfruit-sim under ~/.local/bin (PUBFRUIT_PREFIX for another place), with a
# menu entry and an icon.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2

. scripts/jobs.sh
jobs=$(pubfruit_jobs)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null

if [ "${1:-}" = "--install" ]; then
  prefix="${PUBFRUIT_PREFIX:-$HOME/.local}"
  cmake --build build/release -j "$jobs" --target pubfruit pubfruit-console pubfruit-sim >&2
  cmake --install build/release --prefix "$prefix"
  case ":$PATH:" in
    *":$prefix/bin:"*) echo "pubfruit: installed; run pubfruit (or pubfruit --help)" ;;
    *) echo "pubfruit: installed in $prefix/bin, which is not on your PATH; add it, for example:"
       echo "  export PATH=\"$prefix/bin:\$PATH\"" ;;
  esac
  exit 0
fi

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
