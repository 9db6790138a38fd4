#!/usr/bin/env bash
# What the first opening of each of the machine's panels costs at twice the
# size, with the panels' pictures painted ahead while idle and without: the
# real game on "Main" at --scale 2 in a bare Xvfb, left idle, then each panel
# opened by a click (or Escape, the back key) and closed with Escape, twice.
# Prints the --stats lines of the frames that opened them.
#   bench/panel_open.sh [DESKTOP_BINARY] [IDLE_SECONDS]
# Needs Xvfb and xdotool (scripts/setup.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/release/pubfruit}")
idle=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Layout points of the buttons that open the panels, times two.
clicks=("150 1870" "860 2150" "280 2400")  # pay table, options, how to play

one_run() {
  local how=$1 out=$2
  # A game under way: the menu's first start, then fifty credits.
  printf 'start MainMenu\nstore set firstrun int 1\nstore set credits int 50\nquit\n' >"$work/record.txt"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$bin" --mute --data "$work/data-$how" --set service_base=http://127.0.0.1:9 \
    --script "$work/record.txt" 2>/dev/null
  xvfb-run -a -s "-screen 0 1440x2560x24" bash -c '
    bin=$1 data=$2 out=$3 idle=$4 how=$5; shift 5
    SDL_AUDIODRIVER=dummy "$bin" --start Main --mute --scale 2 --stats --data "$data" --set service_base=http://127.0.0.1:9 \
      $how 2>"$out" &
    pid=$!
    sleep "$idle"
    for round in 1 2; do
      for at in "$@"; do
        xdotool mousemove $at click 1
        sleep 1
        xdotool key Escape
        sleep 1
      done
      xdotool key Escape   # the back key: the leave panel
      sleep 1
      xdotool key Escape
      sleep 1
    done
    kill -TERM $pid
    wait $pid || true
  ' _ "$bin" "$work/data-$how" "$out" "$idle" "$how" "${clicks[@]}"
}

for how in "" --no-paint-ahead; do
  one_run "$how" "$work/stats.txt"
  echo "${how:-painted ahead}:"
  grep -E "panel .* opened|sprites made" "$work/stats.txt" || cat "$work/stats.txt"
done
