#!/bin/sh
# The long kill campaign: the durability test's session killed with SIGKILL
# at 1,000 random moments (or KILLS), each time resumed on the same record
# and played on. The test command runs 100 of them.
#   scripts/kill-campaign.sh [BUILD_DIR]      KILLS=N, PUBFRUIT_KILL_SEED=S to replay
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -x "$build/pubfruit_backend_tests" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j6 --target pubfruit_backend_tests pubfruit-console
fi
PUBFRUIT_KILLS=${KILLS:-1000} exec "$build/pubfruit_backend_tests" --gtest_filter='Durability.*'
