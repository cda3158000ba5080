#!/usr/bin/env bash
# Builds everything (Release) and runs every test with CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

"$here/scripts/install_deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFACETTA_WERROR="${FACETTA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
