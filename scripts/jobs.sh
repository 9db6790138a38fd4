# Sourced by the build scripts: how many compile jobs this machine can carry,
# one a core but no more than one for each 1.5 GB of free memory (a C++
# compile of the tests takes about 1 GB). PUBFRUIT_JOBS overrides it.
pubfruit_jobs() {
  if [ -n "${PUBFRUIT_JOBS:-}" ]; then echo "$PUBFRUIT_JOBS"; return; fi
  local cores mem_kb by_mem
  cores=$(nproc 2>/dev/null || echo 2)
  mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kb / 1572864 ))
  [ "$by_mem" -lt 1 ] && by_mem=1
  [ "$mem_kb" -eq 0 ] && by_mem=$cores
  [ "$cores" -lt "$by_mem" ] && echo "$cores" || echo "$by_mem"
}
