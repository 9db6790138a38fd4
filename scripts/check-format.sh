#!/usr/bin/env bash
# Lists the C++ sources that clang-format (with .clang-format) would change,
# and fails when there are any. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
fix=false
[ "${1:-}" = "--fix" ] && fix=true
bad=0
while IFS= read -r -d '' f; do
  if $fix; then
    clang-format -i "$f"
  elif ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    bad=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
exit $bad
