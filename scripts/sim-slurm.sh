#!/usr/bin/env bash
# Runs a simulator campaign on a Slurm cluster: the run's blocks are split
# over a job array (each task plays its own blocks with --first-block), and a
# merge job that waits for every task writes the summary, JSON and CSV that
# one machine would write for the same seed.
#
#   scripts/sim-slurm.sh --spins N --tasks T --out DIR [--seed S] [--player P]
#                        [--block B] [--sim PATH] [--wait] [-- SBATCH-OPTIONS...]
#
# DIR (shared by every node) receives part-I.json and part-I.txt of each task
# and, from the merge job, summary.txt, report.json and series.csv. With
# --wait the script returns when the merge job has ended, with its status.
set -euo pipefail

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
}

spins="" tasks="" out="" seed=1 player=casual block=10000 wait=0
sim="$(cd "$(dirname "$0")/.." && pwd)/build/release/pubfruit-sim"
sbatch_extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --spins) spins=${2:-}; shift 2 ;;
    --tasks) tasks=${2:-}; shift 2 ;;
    --out) out=${2:-}; shift 2 ;;
    --seed) seed=${2:-}; shift 2 ;;
    --player) player=${2:-}; shift 2 ;;
    --block) block=${2:-}; shift 2 ;;
    --sim) sim=${2:-}; shift 2 ;;
    --wait) wait=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; sbatch_extra=("$@"); break ;;
    *) echo "sim-slurm: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done

whole() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -ge "$2" ]; }
whole "$spins" 1 || { echo "sim-slurm: --spins needs a whole number above 0" >&2; exit 2; }
whole "$tasks" 1 || { echo "sim-slurm: --tasks needs a whole number above 0" >&2; exit 2; }
whole "$block" 1 || { echo "sim-slurm: --block needs a whole number above 0" >&2; exit 2; }
whole "$seed" 0 || { echo "sim-slurm: --seed needs a whole number from 0 up" >&2; exit 2; }
[ -n "$out" ] || { echo "sim-slurm: --out DIR is needed" >&2; exit 2; }
[ -x "$sim" ] || { echo "sim-slurm: no simulator at $sim (build it, or give --sim PATH)" >&2; exit 2; }
command -v sbatch >/dev/null || { echo "sim-slurm: sbatch not found (Debian: apt-get install slurm-wlm)" >&2; exit 2; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")

# Whole blocks go to every task; the last block of the run may be short, as
# in a one-machine run. No task is left without a block.
blocks=$(( (spins + block - 1) / block ))
[ "$tasks" -gt "$blocks" ] && tasks=$blocks

q() { printf '%q' "$1"; }

# One line per task: first block and spins.
: >"$out/tasks.txt"
for ((i = 0; i < tasks; i++)); do
  first=$(( i * blocks / tasks ))
  next=$(( (i + 1) * blocks / tasks ))
  n=$(( (next - first) * block ))
  [ $(( next * block )) -gt "$spins" ] && n=$(( spins - first * block ))
  echo "$first $n" >>"$out/tasks.txt"
done

cat >"$out/task.sh" <<EOF
#!/usr/bin/env bash
# One task of the array: its line of tasks.txt names its blocks.
set -euo pipefail
read -r first n < <(sed -n "\$((SLURM_ARRAY_TASK_ID + 1))p" $(q "$out/tasks.txt"))
exec $(q "$sim") --spins "\$n" --seed $(q "$seed") --player $(q "$player") --block $(q "$block") \\
  --first-block "\$first" --quiet --json $(q "$out")/part-\$SLURM_ARRAY_TASK_ID.json \\
  >$(q "$out")/part-\$SLURM_ARRAY_TASK_ID.txt
EOF

parts=""
for ((i = 0; i < tasks; i++)); do parts+=" $(q "$out/part-$i.json")"; done
cat >"$out/merge.sh" <<EOF
#!/usr/bin/env bash
# The reports of the tasks, in block order, merged into the run's report.
set -euo pipefail
exec $(q "$sim") merge --json $(q "$out/report.json") --csv $(q "$out/series.csv")$parts \\
  >$(q "$out/summary.txt")
EOF
chmod +x "$out/task.sh" "$out/merge.sh"

array=$(sbatch --parsable --job-name=pubfruit-sim --array=0-$((tasks - 1)) \
  --output="$out/slurm-%A_%a.out" "${sbatch_extra[@]}" "$out/task.sh")
array=${array%%;*}
merge_args=(--parsable --job-name=pubfruit-merge --dependency=afterok:"$array" --kill-on-invalid-dep=yes
  --output="$out/slurm-merge-%j.out")
[ "$wait" = 1 ] && merge_args+=(--wait)
echo "sim-slurm: array job $array ($tasks tasks of $blocks blocks) writing to $out" >&2
if merge=$(sbatch "${merge_args[@]}" "${sbatch_extra[@]}" "$out/merge.sh"); then
  echo "sim-slurm: merge job ${merge%%;*}${wait:+}" >&2
  [ "$wait" = 1 ] && echo "sim-slurm: summary in $out/summary.txt" >&2
  exit 0
else
  status=$?
  echo "sim-slurm: the merge job failed (status $status); see $out/slurm-*.out" >&2
  exit "$status"
fi
