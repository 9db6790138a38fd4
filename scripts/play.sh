#!/usr/bin/env bash
# Builds pubfruit and plays it: in a window (the desktop game, from the main
# menu) when there is a display, otherwise the machine on the console,
# interactive on standard input. PUBFRUIT_CONSOLE=1 asks for the console.
# The record is kept in the player's data folder either way.
#
# Unless --set service_base=... names a leaderboard service, a local
# pubfruit-board is started on 127.0.0.1 with its database in the same data
# folder (board.db, its log board.log), the game is pointed at it, and it is
# stopped when the game ends: challenge games, the latest winner and both
# boards then work on this machine without a network.
#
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
  cmake --build build/release -j "$jobs" --target pubfruit pubfruit-console pubfruit-sim pubfruit-board >&2
  cmake --install build/release --prefix "$prefix"
  case ":$PATH:" in
    *":$prefix/bin:"*) echo "pubfruit: installed; run pubfruit (or pubfruit --help)" ;;
    *) echo "pubfruit: installed in $prefix/bin, which is not on your PATH; add it, for example:"
       echo "  export PATH=\"$prefix/bin:\$PATH\"" ;;
  esac
  exit 0
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/pubfruit"
mkdir -p "$data"

desktop=
if [ -z "${PUBFRUIT_CONSOLE:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then desktop=1; fi
game_target=pubfruit-console
[ -n "$desktop" ] && game_target=pubfruit
cmake --build build/release -j "$jobs" --target "$game_target" pubfruit-board >&2

service=()
own_service=1
for a in "$@"; do
  case "$a" in service_base=*) own_service= ;; esac
done
board_pid=
stop_board() { if [ -n "$board_pid" ]; then kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; fi; }
if [ -n "$own_service" ]; then
  board_args=(--set port=0 --set "database=$data/board.db")
  [ -d build/web/site ] && board_args+=(--set site=build/web/site)
  ready="$(mktemp)"
  build/release/pubfruit-board "${board_args[@]}" >"$ready" 2>>"$data/board.log" &
  board_pid=$!
  trap 'stop_board; rm -f "$ready"' EXIT
  address=
  for _ in $(seq 1 100); do
    address=$(sed -n 's/^pubfruit-board: listening on \([^ ]*\).*/\1/p' "$ready")
    [ -n "$address" ] && break
    kill -0 "$board_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$address" ]; then
    echo "pubfruit: the local leaderboard service did not start (see $data/board.log); playing without it" >&2
  else
    echo "pubfruit: leaderboard service at $address (database $data/board.db)" >&2
    service=(--set "service_base=$address" --set "development_base=$address")
  fi
fi

if [ -n "$desktop" ]; then
  status=0
  build/release/pubfruit "${service[@]}" "$@" || status=$?
  exit "$status"
fi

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
status=0
build/release/pubfruit-console --store "$data/record.db" --live "${service[@]}" --start Main "$@" || status=$?
exit "$status"
