#!/usr/bin/env bash
# The render-farm recipe on a real Slurm cluster started for the test: the
# array job of farm/slurm/render-sequence.sbatch renders a sequence over three
# nodes into one folder, every output equal to a local `facetta render` of
# the same frame byte for byte, with constants and with keys that animate
# the effect's options over the range; a second run is cancelled part-way, one of
# its outputs is cut short, and the job submitted again with --skip-existing
# renders exactly the frames that are missing or cut short.
#
#   slurm_array_job_test.sh FACETTA JOB_SCRIPT
#
# Exits 77 (skipped, with a line saying why) where the daemons are not
# installed or cannot be started for want of root.
set -euo pipefail

skip() {
  echo "skipped: $*"
  exit 77
}

if [ -z "${FACETTA_SLURM_TEST_NAMESPACES:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "starting slurmctld, slurmd and munged needs root"
  for tool in slurmctld slurmd munged sbatch squeue scontrol scancel sinfo ip unshare nsenter \
    ffmpeg jq; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install_deps.sh installs it)"
  done
  export FACETTA_SLURM_TEST_NAMESPACES=1
  # Process, mount and network namespaces of the test's own: however the test
  # ends, the kernel ends every process started in them (the daemons, the
  # job's tasks) and drops the network the nodes talk over.
  exec unshare --pid --mount --net --fork --kill-child --mount-proc -- bash "$0" "$@"
fi

facetta=$1
job_script=$2
frames=300
tasks=8
range=1-$frames

# shellcheck source=tests/farm/slurm_cluster.sh
source "$(dirname "$0")/slurm_cluster.sh"

work=$(mktemp -d /tmp/facetta-slurm-test.XXXXXX)
finish() {
  local status=$?
  cluster_stop
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "--- the cluster's logs, last lines" >&2
    tail -n 8 "$work"/cluster/*.log "$work"/cluster/*.err "$work"/shot/*.err 2>/dev/null >&2 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
# The first process of a PID namespace ignores the signals it has no handler for.
trap 'exit 143' TERM INT HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

frame_name() { printf 'out.%04d.png' "$1"; }

# Every task of `job` ended as `state` with exit code 0.
expect_tasks() {
  local job=$1 state=$2 lines
  lines=$(scontrol show job "$job" -o)
  [ "$(grep -c . <<<"$lines")" -eq "$tasks" ] || fail "job $job: not $tasks tasks: $lines"
  if grep -v "JobState=$state " <<<"$lines" | grep -q .; then
    fail "job $job: a task did not end $state: $(grep -v "JobState=$state " <<<"$lines" | head -n 1)"
  fi
  if [ "$state" = COMPLETED ] && grep -v ' ExitCode=0:0 ' <<<"$lines" | grep -q .; then
    fail "job $job: a task failed: $(grep -v ' ExitCode=0:0 ' <<<"$lines" | head -n 1)"
  fi
}

# Each output of `folder` equals the local render of its frame in
# `reference` (by default reference).
expect_like_reference() {
  local folder=$1 reference=${2:-reference} frame name
  for ((frame = 1; frame <= frames; frame++)); do
    name=$(frame_name "$frame")
    [ ! -e "$folder/$name" ] || cmp -s "$folder/$name" "$reference/$name" ||
      fail "$folder/$name differs from a local facetta render of frame $frame" \
        "($(stat -c %s "$folder/$name" "$reference/$name" | tr '\n' ' ')bytes;" \
        "$(cmp "$folder/$name" "$reference/$name" 2>&1 | head -n 1))"
  done
}

# The folder holds the outputs of every frame and nothing else: no
# temporary file of any task left behind.
expect_every_frame() {
  local folder=$1 reference=${2:-reference} count
  count=$(find "$folder" -mindepth 1 | wc -l)
  [ "$count" -eq "$frames" ] || fail "$folder: $count entries, not $frames outputs: $(ls -A "$folder" | grep -v '^out\.[0-9]*\.png$' | head -n 3)"
  expect_like_reference "$folder" "$reference"
}

# The JSON lines the tasks of `job` wrote, as one array.
job_json() { cat facetta-"$1"_*.out | jq -s .; }

some_outputs() { [ -n "$(find "$1" -name 'out.*.png' -print -quit)" ]; }

submit() { sbatch --parsable "$@" | cut -d ';' -f 1; }

mkdir -p "$work/shot/reference" "$work/shot/first" "$work/shot/resumed" "$work/shot/keyed" \
  "$work/shot/reference-keyed"
cd "$work/shot"
# Frames another program made, each different: an opaque picture inside
# transparent margins, so that the bevel follows a box of its own.
ffmpeg -loglevel error -f lavfi -i testsrc2=size=80x48:rate=25 -frames:v "$frames" \
  -vf 'format=rgba,pad=iw+16:ih+16:8:8:color=black@0' -start_number 1 in.%04d.png
"$facetta" render 'in.####.png' 'reference/out.####.png' --frames "$range"
# Keys of every kind, with the blanks, quotes and semicolons a shell must pass on.
keys=(--light-angle "1=-60;$frames=300" --light-color "1=white;150~=light gray;$frames|=#102030"
  --edge-thickness "-10=0.02; 400 = 0.3")
"$facetta" render 'in.####.png' 'reference-keyed/out.####.png' --frames "$range" "${keys[@]}"

export FACETTA=$facetta
started=$(date +%s%3N)
cluster_start "$work/cluster"
cluster_ms=$(($(date +%s%3N) - started))

# The recipe as the README gives it, over three nodes into one folder.
started=$(date +%s%3N)
job=$(submit --array=0-$((tasks - 1)) "$job_script" 'in.####.png' 'first/out.####.png' "$range")
cluster_wait_job "$job"
job_ms=$(($(date +%s%3N) - started))
expect_tasks "$job" COMPLETED
expect_every_frame first
nodes=$(scontrol show job "$job" -o | grep -o ' NodeList=[^ ]*' | sort -u | wc -l)
[ "$nodes" -ge 2 ] || fail "job $job ran on $nodes node, not on several"
jq -e --argjson frames "$frames" --argjson tasks "$tasks" '
  [.[] | select(.type == "summary")] as $summaries
  | ($summaries | length) == $tasks
    and ([$summaries[].rendered] | add) == $frames
    and ([$summaries[].frames] | max) - ([$summaries[].frames] | min) <= 1
    and ([.[] | select(.type == "frame") | .frame] | sort) == [range(1; $frames + 1)]' \
  <(job_json "$job") >/dev/null || fail "job $job: the JSON lines do not show each frame rendered once"

# The same range animated by keys, the options passed on as they are given.
job=$(submit --array=0-$((tasks - 1)) "$job_script" 'in.####.png' 'keyed/out.####.png' "$range" \
  "${keys[@]}")
cluster_wait_job "$job"
expect_tasks "$job" COMPLETED
expect_every_frame keyed reference-keyed
jq -e --argjson frames "$frames" '
  [.[] | select(.type == "frame")] as $lines
  | ($lines | map(select(.frame == 1))[0].parameters["light-angle"]) == -60
    and ($lines | map(select(.frame == $frames))[0].parameters["light-angle"]) == 300
    and ($lines | map(select(.frame == $frames))[0].parameters["light-color"]) == "#102030"' \
  <(job_json "$job") >/dev/null || fail "job $job: the JSON lines do not show the keys' values"

# An array that does not count parts from 0 would leave one out: every task
# refuses it as a wrong job.
job=$(submit --array=1-3 "$job_script" 'in.####.png' 'first/wrong.####.png' "$range")
cluster_wait_job "$job"
[ "$(scontrol show job "$job" -o | grep -c ' ExitCode=2:0 ')" -eq 3 ] ||
  fail "job $job: the tasks of --array=1-3 did not all exit 2"
grep -q 'use --array=0-2' facetta-"$job"_1.err || fail "job $job: $(cat facetta-"$job"_1.err)"

# Two tasks at a time, cancelled as soon as the first outputs appear, leaves
# most of the range to do.
job=$(submit --array=0-$((tasks - 1))%2 "$job_script" 'in.####.png' 'resumed/out.####.png' "$range")
cluster_poll 120 "the first outputs of job $job" some_outputs resumed
scancel "$job"
cluster_wait_job "$job"
present=$(find resumed -name 'out.*.png' | wc -l)
[ "$present" -lt "$frames" ] || fail "job $job rendered every frame before it was cancelled"
expect_like_reference resumed

# An output cut short, as a copy or a writer that does not rename into place
# leaves one when it is killed.
cut_frame=$(find resumed -name 'out.*.png' | sort | head -n 1 | sed 's/.*out\.0*\([0-9]*\)\.png/\1/')
cut=resumed/$(frame_name "$cut_frame")
head -c "$(($(stat -c %s "$cut") / 2))" "$cut" >"$cut.part"
mv "$cut.part" "$cut"

# What must be rendered again: the frames missing or cut short. The others'
# files must stay the very same files.
expected_rendered=()
declare -A kept_inode
for ((frame = 1; frame <= frames; frame++)); do
  name=resumed/$(frame_name "$frame")
  if [ -e "$name" ] && [ "$frame" != "$cut_frame" ]; then
    kept_inode[$frame]=$(stat -c %i "$name")
  else
    expected_rendered+=("$frame")
  fi
done

job=$(submit --array=0-$((tasks - 1)) "$job_script" 'in.####.png' 'resumed/out.####.png' "$range" \
  --skip-existing)
cluster_wait_job "$job"
expect_tasks "$job" COMPLETED
expect_every_frame resumed
for frame in "${!kept_inode[@]}"; do
  [ "$(stat -c %i "resumed/$(frame_name "$frame")")" = "${kept_inode[$frame]}" ] ||
    fail "frame $frame was complete and was written again"
done
rendered=$(job_json "$job" | jq -r '.[] | select(.type == "frame" and .status == "rendered") | .frame' |
  sort -n | tr '\n' ' ')
[ "$rendered" = "$(printf '%s ' "${expected_rendered[@]}")" ] ||
  fail "job $job rendered frames $rendered; the missing and cut ones were ${expected_rendered[*]}"
skipped=$(job_json "$job" | jq '[.[] | select(.type == "summary") | .skipped] | add')
[ "$skipped" -eq "${#kept_inode[@]}" ] || fail "job $job skipped $skipped frames, not ${#kept_inode[@]}"

echo "the cluster was up in $cluster_ms ms; the first job took $job_ms ms from submission to its end"
echo "ok: $frames frames over $nodes nodes by $tasks tasks, byte for byte the local render," \
  "with constants and with keys;" \
  "after a cancel at $present frames, one cut short, the resumed job rendered" \
  "${#expected_rendered[@]} and skipped $skipped"
