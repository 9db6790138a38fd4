#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and runs the README's commands
# from the path it makes: pubfruit --help, pubfruit-sim --help, and the
# console on a one-line script; checks the menu entry and the icon.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
export PATH="$prefix/bin:$PATH"
fail() { echo "install test: $*" >&2; exit 1; }
for p in pubfruit pubfruit-console pubfruit-sim; do
  [ "$(command -v "$p")" = "$prefix/bin/$p" ] || fail "$p is not on the path from the prefix"
done
# Whole answers first: grep -q stops reading early and, under pipefail, the
# writer's broken pipe would fail the check.
help=$(pubfruit --help) && grep -q -- "--window" <<<"$help" || fail "pubfruit --help"
help=$(pubfruit-sim --help) && grep -q -- "--spins" <<<"$help" || fail "pubfruit-sim --help"
answer=$(echo 'scene' | pubfruit-console --start MainMenu) && grep -q '"scene"' <<<"$answer" || fail "pubfruit-console"
desktop="$prefix/share/applications/pubfruit.desktop"
[ -f "$desktop" ] || fail "no menu entry"
grep -q '^Exec=pubfruit$' "$desktop" || fail "the menu entry does not start pubfruit"
grep -q '^Icon=pubfruit$' "$desktop" || fail "the menu entry names no icon"
[ -f "$prefix/share/icons/hicolor/scalable/apps/pubfruit.svg" ] || fail "no icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "menu entry not valid"; fi
# The installed game finds its font and spoken lines beside it, not in the build tree.
if [ -d "$build/assets/fonts" ]; then
  [ -n "$(ls "$prefix/share/pubfruit/assets/fonts")" ] || fail "no font installed"
fi
if [ -d "$build/assets/Sounds" ]; then
  [ -n "$(ls "$prefix/share/pubfruit/assets/Sounds")" ] || fail "no spoken lines installed"
fi
echo "install test: ok"
