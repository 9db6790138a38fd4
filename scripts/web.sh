#!/usr/bin/env bash
# Builds the web game (build/web/site, and build/web/test-site with the test
# hook) and serves build/web/site on 127.0.0.1, printing the address.
#   ./scripts/web.sh [--build-only] [--lan] [--port N]
# --lan serves on every interface, so a phone on the same network can open
# http://THIS-COMPUTER'S-ADDRESS:PORT/ (offline play and installing need the
# page on localhost or behind HTTPS, as browsers allow service workers only there).
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0 host=127.0.0.1 port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=1 ;;
    --lan) host=0.0.0.0 ;;
    --port) port="$2"; shift ;;
    *) echo "usage: $0 [--build-only] [--lan] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

./scripts/setup.sh web >/dev/null
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
emcmake cmake -S . -B build/web/cmake -DCMAKE_BUILD_TYPE=Release -DPUBFRUIT_WEB_OUT="$PWD/build/web" >/dev/null 2>&1
cmake --build build/web/cmake -j "$jobs" >build/web/build.log 2>&1 || { tail -40 build/web/build.log; exit 1; }
echo "pubfruit: web build in build/web/site"
[ "$build_only" = 1 ] && exit 0
if [ "$host" = 0.0.0.0 ]; then
  for a in $(hostname -I 2>/dev/null); do echo "pubfruit: on the same network open http://$a:$port/"; done
fi
exec node tests/web/server.js build/web/site "$port" "$host"
