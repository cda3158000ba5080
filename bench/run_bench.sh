#!/usr/bin/env bash
# Builds Release in build/ (or $FACETTA_BUILD_DIR) and runs the speed
# benchmark: the console report of every case, then the ratio tables of the
# run and a line per goal. Extra arguments go to the benchmark program, e.g.
# --plugin=PATH to measure another build of the plug-in.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta_bench

# Five short repetitions a case: the tables show their medians.
exec "$build/bench/facetta_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
