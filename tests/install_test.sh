#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and runs the README's commands
# from the path it makes: pubfruit --help, pubfruit-sim --help, and the
# console on a one-line script; checks the menu entry and the icon; plays a
# challenge game in the installed game, which starts a leaderboard service of
# its own on this machine, and finds the score on that board.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
export PATH="$prefix/bin:$PATH"
fail() { echo "install test: $*" >&2; exit 1; }
for p in pubfruit pubfruit-console pubfruit-sim pubfruit-board; do
  [ "$(command -v "$p")" = "$prefix/bin/$p" ] || fail "$p is not on the path from the prefix"
done
# Whole answers first: grep -q stops reading early and, under pipefail, the
# writer's broken pipe would fail the check.
help=$(pubfruit --help) && grep -q -- "--window" <<<"$help" && grep -q -- "--scale" <<<"$help" || fail "pubfruit --help"
help=$(pubfruit-sim --help) && grep -q -- "--spins" <<<"$help" || fail "pubfruit-sim --help"
answer=$(echo 'scene' | pubfruit-console --start MainMenu) && grep -q '"scene"' <<<"$answer" || fail "pubfruit-console"
desktop="$prefix/share/applications/pubfruit.desktop"
[ -f "$desktop" ] || fail "no menu entry"
grep -q '^Exec=pubfruit$' "$desktop" || fail "the menu entry does not start pubfruit"
grep -q '^Icon=pubfruit$' "$desktop" || fail "the menu entry names no icon"
grep -q '^Categories=Game;' "$desktop" || fail "the menu entry is not filed under Game"
[ -f "$prefix/share/icons/hicolor/scalable/apps/pubfruit.svg" ] || fail "no icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "menu entry not valid"; fi
# The installed game finds its font and spoken lines beside it, not in the build tree.
if [ -d "$build/assets/fonts" ]; then
  [ -n "$(ls "$prefix/share/pubfruit/assets/fonts")" ] || fail "no font installed"
fi
if [ -d "$build/assets/Sounds" ]; then
  [ -n "$(ls "$prefix/share/pubfruit/assets/Sounds")" ] || fail "no spoken lines installed"
fi
# A challenge game's last credit, against the service the game starts itself
# (no service is set): the score is on that service's board afterwards.
data="$prefix/data"
cat >"$prefix/challenge.txt" <<'SCRIPT'
store set firstrun int 1
store set sound_status str off
store set playername str Tester
store set credits int 50
store set currency_selection str gbp
store set game_type str leaderboard
start Main
tap button_start_challenege
tap Cheat_Button2
wait 20
tap StartButton
wait 10
SCRIPT
(cd "$prefix" && XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$prefix/config" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  pubfruit --mute --script challenge.txt --screenshot "$prefix/challenge.png" 2>/dev/null) || fail "the installed game did not play its challenge script"
grep -q "leaderboard service on this machine" "$data/pubfruit/pubfruit.log" || fail "the installed game started no service"
grep -q "Score recorded" "$data/pubfruit/pubfruit.log" || fail "the challenge's score was not recorded"
board=$(pubfruit-board --set "database=$data/pubfruit/board.db" export weekly)
grep -q '^1,Tester,20$' <<<"$board" || fail "the weekly board does not hold the challenge's score: $board"
echo "install test: ok"
