#!/usr/bin/env bash
# Installs what pubfruit needs to build, test and play on Debian, skipping
# what is already there. Needs root (or sudo) only when something is missing.
set -euo pipefail

# What every build needs: the game, its programs and the leaderboard service
# (Boost.Beast with OpenSSL and libpq, ICU for names, zlib for the site,
# jemalloc for its threads' allocations). This
# is all that playing asks for.
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev
  openssl python3
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libx11-dev libstb-dev fonts-dejavu-core espeak-ng
  libboost-dev libssl-dev libpq-dev libicu-dev zlib1g-dev libjemalloc-dev
)
what=${1:-play}
web=(emscripten)
command -v node >/dev/null 2>&1 || web+=(nodejs)
command -v npm >/dev/null 2>&1 || web+=(npm)
case "$what" in
  play) ;;
  # The simulator draws its plot with gnuplot.
  sim) packages+=(gnuplot-nox) ;;
  # The web build: em++ and node to serve it.
  web) packages+=("${web[@]}") ;;
  # Everything the tests use besides: the service's tests start a PostgreSQL
  # server of their own and its benchmark runs wrk behind haproxy; a one-node
  # Slurm; clang for the fuzz targets; clang-format for the format check;
  # Chromium for the browser tests; a locale with a decimal comma; valgrind
  # and Xvfb for the simulator's instruction count and the idle desktop's CPU;
  # xdotool presses F11 in a bare Xvfb for the full-screen test.
  test)
    packages+=("${web[@]}" postgresql haproxy wrk curl locales slurm-wlm munge clang libclang-rt-14-dev
      clang-format chromium valgrind xvfb xauth xdotool)
    ;;
  *) echo "pubfruit: setup.sh takes play, sim, web or test, not '$what'" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else
    echo "pubfruit: need root to run: $*" >&2
    exit 1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "pubfruit: installing ${missing[*]}"
  as_root apt-get update -qq
  # sudo drops the environment, so the setting goes in through env.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

[ "$what" = test ] || exit 0

# A locale with a decimal comma, so the tests can show that money text does
# not depend on the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null || echo "pubfruit: could not generate de_DE.UTF-8; its test will be skipped" >&2
  fi
fi

# playwright-core for the web tests, at the locked version.
web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
if [ ! -d "$web_tests/node_modules/playwright-core" ] || [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
  (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error) || {
    echo "pubfruit: npm ci could not fetch the browser tests' packages (playwright-core, axe-core, as" >&2
    echo "pubfruit: tests/web/package-lock.json pins them) from the npm registry into tests/web/node_modules;" >&2
    echo "pubfruit: the browser tests need them. Check the network or npm's registry setting and run it again." >&2
    exit 1
  }
fi
