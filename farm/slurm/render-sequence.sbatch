#!/usr/bin/env bash
# A Slurm array job that renders a frame range with facetta, one contiguous
# part of the range per array task:
#
#   sbatch --array=0-7 farm/slurm/render-sequence.sbatch 'in.####.png' 'out.####.png' 1-240
#
# Task K of an array of N renders the K-th of N parts (facetta's --chunk K/N),
# so the array must be 0-(N-1). Options after the range go to facetta render
# (--skip-existing to resume a job that stopped, the effect's own options,
# constants or keys such as --light-angle '1=-60;240=300').
# Each task writes one JSON line per frame and a summary to its .out file and
# facetta's messages to its .err file; its exit code is facetta's (see the
# README's "Render farms": 5, 6 and 129 to 159 mean run the task again, 2, 3 and 4
# mean the job is wrong). FACETTA names the tool when it is not on PATH.
#
#SBATCH --job-name=facetta
#SBATCH --output=facetta-%A_%a.out
#SBATCH --error=facetta-%A_%a.err
set -euo pipefail

me=render-sequence.sbatch
usage_error() {
  echo "$me: $1" >&2
  exit 2
}

[ $# -ge 3 ] || usage_error "usage: sbatch --array=0-7 $me IN OUT FRAMES [facetta render options]"
input=$1 output=$2 frames=$3
shift 3

[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || usage_error "not an array task: submit with --array=0-7 (or 0-N for N+1 parts)"
# The task index is the part's number, so the array must count from 0 in
# steps of 1; any other array would leave parts out.
if [ "$SLURM_ARRAY_TASK_MIN" != 0 ] ||
  [ "$SLURM_ARRAY_TASK_MAX" != "$((SLURM_ARRAY_TASK_COUNT - 1))" ]; then
  usage_error "--array=$SLURM_ARRAY_TASK_MIN-$SLURM_ARRAY_TASK_MAX with $SLURM_ARRAY_TASK_COUNT tasks: use --array=0-$((SLURM_ARRAY_TASK_COUNT - 1)), one task per part, counted from 0"
fi

resume=()
# A task Slurm runs again (a node lost, a preemption with --requeue) keeps
# the frames it had finished.
[ "${SLURM_RESTART_COUNT:-0}" -gt 0 ] && resume=(--skip-existing)

# As many threads as the task was given CPUs.
threads=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-1}}

exec "${FACETTA:-facetta}" render "$input" "$output" --frames "$frames" \
  --chunk "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --threads "$threads" \
  --progress=json "${resume[@]}" "$@"
