#!/usr/bin/env bash
# Builds Release in build/ (or $FACETTA_BUILD_DIR) and runs the speed
# benchmark: the console report of every case, then the ratio tables of the
# run and a line per goal. Extra arguments go to the benchmark program, e.g.
# --plugin=PATH to measure another build of the plug-in.
#
# The goals are a report: the run exits 0 whether they are met or not, and
# non-zero only when the benchmark itself fails. With --check it exits 3
# when a goal is not met, for a job that gates on speed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta_bench

# Nine short repetitions a case: the tables show the median of each ratio
# and the range of the repetitions. Other work on the machine comes in bursts
# of a few tenths of a second that slow the effect's pixel functions more than
# the floor's; short repetitions confine a burst to a few of them, which the
# median leaves out.
exec "$build/bench/facetta_bench" --benchmark_min_time=0.1 --benchmark_repetitions=9 "$@"
