#!/usr/bin/env bash
# The browser tests as ctest tests: builds the web game (as scripts/web.sh
# --build-only does) and plays it in Chromium against the desktop just built
# (web_test.js), or closes it at awkward moments (record_test.js with
# --record). Skipped (status 77, the reason printed) where em++, Chromium or
# playwright-core is missing; scripts/setup.sh test installs them.
#   tests/web/ctest_web.sh DESKTOP_PROGRAM [--record]
set -euo pipefail
cd "$(dirname "$0")/../.."
desktop=$1
which=${2:-}

skip() { echo "pubfruit: the browser test is skipped: $1"; exit 77; }
command -v em++ >/dev/null || skip "no em++ (Debian's emscripten)"
command -v node >/dev/null || skip "no node"
chromium=${PUBFRUIT_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || skip "no Chromium"
[ -d tests/web/node_modules/playwright-core ] || skip "no playwright-core in tests/web (npm ci there)"

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p build/web
# One build at a time: a second ctest tree waits for the first.
exec 9>build/web/.build.lock
flock 9
emcmake cmake -S . -B build/web/cmake -DCMAKE_BUILD_TYPE=Release -DPUBFRUIT_WEB_OUT="$PWD/build/web" >build/web/cmake.log 2>&1 ||
  { tail -20 build/web/cmake.log; exit 1; }
cmake --build build/web/cmake -j 4 >build/web/build.log 2>&1 || { tail -40 build/web/build.log; exit 1; }
flock -u 9
if [ "$which" = --record ]; then
  PUBFRUIT_CHROMIUM=$chromium node tests/web/record_test.js build/web/test-site
else
  PUBFRUIT_CHROMIUM=$chromium node tests/web/web_test.js build/web/test-site "$desktop"
fi
