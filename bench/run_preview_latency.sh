#!/usr/bin/env bash
# Builds the tool (Release, in build/ or $FACETTA_BUILD_DIR) and measures the
# preview's input-to-pixels latency in headless Chromium; prints the table
# the README shows. An argument sets the key presses a case (default 40).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta
FACETTA_TOOL="$build/facetta" exec /usr/bin/python3 "$root/bench/preview_latency.py" "$@"
