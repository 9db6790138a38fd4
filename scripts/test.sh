#!/usr/bin/env bash
# Builds pubfruit twice (optimised, and with the address and undefined-
# behaviour sanitizers) and runs every test in both, then fuzzes each outside
# input for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test

# Every C++ source in the house style (.clang-format); --fix formats them.
./scripts/check-format.sh

. scripts/jobs.sh
jobs=$(pubfruit_jobs)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
# The web build in a phone-sized Chromium, its pictures checked against the
# desktop just built, and the record when the page is closed at any moment
# (hidden, reloaded, a second tab, a full storage, a damaged record), run
# among them (WebBrowser.*).
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DPUBFRUIT_SANITIZE=ON -DPUBFRUIT_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# A short slice of every fuzz target (about 10 s each, two at a time) with
# clang; scripts/fuzz.sh alone runs the long campaign.
./scripts/fuzz.sh 10 "$jobs"

echo "pubfruit: all tests passed"
