#!/usr/bin/env bash
# Builds the web game and measures it in headless Chromium: first-load
# transfer (gzip), time to the first frame, frame script time (p99) on the
# spinning machine, page memory. A measurement, not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Chromium and playwright-core, as the browser tests have them.
./scripts/setup.sh test >/dev/null
./scripts/web.sh --build-only
node tests/web/bench.js build/web/test-site
