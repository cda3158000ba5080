#!/usr/bin/env bash
# Builds everything (Release) and runs every test with CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

"$here/scripts/install_deps.sh" build test
# BUILD_TESTING on, also in a build folder the main job made without the tests.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DFACETTA_WERROR="${FACETTA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
