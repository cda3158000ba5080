#!/usr/bin/env bash
# The hardening runs, after the normal suite: every test under AddressSanitizer
# with UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer,
# and the fuzz targets (renders, and PNG files through the tool's row
# decoder), each corpus replayed and then fuzzed for a bounded time. Every
# sanitizer report and every fuzz finding fails the run.
#
#   FACETTA_FUZZ_SECONDS  length of each bounded fuzz run (default 60 for
#                         renders; the PNG decoder gets half)
#   FACETTA_HARDENING     the steps to run, of: asan tsan fuzz (default all)
#   FACETTA_WERROR        ON: compiler warnings are errors (as in CI)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${FACETTA_FUZZ_SECONDS:-60}"
steps="${FACETTA_HARDENING:-asan tsan fuzz}"

"$here/scripts/install_deps.sh"

# clang for all three: libFuzzer is clang's, and one compiler keeps the
# sanitizer runtimes alike.
export CC=clang CXX=clang++
# Stop at the first report of any kind; leaks count. OpenImageIO is not
# instrumented, so its own leaks are suppressed (see the file).
# intercept_tls_get_addr=0: this clang's leak scan misreads the dynamic TLS
# blocks that this C library gives the modules loaded with the image library
# and, on a busy machine, crashes in its scan ("Tracer caught signal 11")
# before it reports anything; without the interception those blocks are not
# scanned, and every test still ends with no leak reported.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/leaks.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

started=$SECONDS
step() {
  printf '\n== %s\n' "$1"
  started=$SECONDS
}
took() { printf '== %s: %d s\n' "$1" $((SECONDS - started)); }

configure() {  # build folder, then cache entries
  local build="$1"
  shift
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFACETTA_WERROR="${FACETTA_WERROR:-OFF}" "$@" >/dev/null
}

# Hosts that are not ours (ffmpeg, melt) cannot load an instrumented module.
not_instrumentable='^(RealHosts\.|frei0r_installed_adapter$)'

if [[ " $steps " == *" asan "* ]]; then
  step "AddressSanitizer and UndefinedBehaviorSanitizer: every test"
  configure "$here/build-asan" -DFACETTA_SANITIZE=address
  cmake --build "$here/build-asan" -j "$jobs"
  ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs" -E "$not_instrumentable"
  took "address and undefined"
fi

if [[ " $steps " == *" tsan "* ]]; then
  step "ThreadSanitizer: the threaded tests"
  configure "$here/build-tsan" -DFACETTA_SANITIZE=thread
  cmake --build "$here/build-tsan" -j "$jobs" --target facetta_plugin_tests facetta_concurrency_tests \
    facetta_tool_hardening_tests facetta
  ctest --test-dir "$here/build-tsan" --output-on-failure -j "$jobs" -L threads
  # The plug-in suite's own threaded cases, which carry no label.
  ctest --test-dir "$here/build-tsan" --output-on-failure -j "$jobs" -R '^Threading\.'
  # The tool inflating a PNG on one thread while it unfilters on another, in
  # files read whole and damaged in every strip; the test itself runs no
  # threads, so the image library's own cannot be mistaken for the tool's.
  ctest --test-dir "$here/build-tsan" --output-on-failure -R '^ToolBadFiles\.DamagedPixelDataFails$'
  took "thread"
fi

if [[ " $steps " == *" fuzz "* ]]; then
  configure "$here/build-fuzz" -DFACETTA_SANITIZE=address -DFACETTA_FUZZ=ON
  cmake --build "$here/build-fuzz" -j "$jobs" --target facetta_render_fuzzer facetta_png_rows_fuzzer
  # New inputs go to a copy, so the committed corpus changes only by hand.
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  for target in "render corpus $fuzz_seconds" "png_rows png_rows_corpus $((fuzz_seconds / 2))"; do
    read -r name corpus seconds <<<"$target"
    step "Fuzzing $name: the corpus, then ${seconds} s"
    fuzzer="$here/build-fuzz/facetta_${name}_fuzzer"
    "$fuzzer" -runs=0 "$here/fuzz/$corpus"
    mkdir -p "$work/$name"
    cp "$here/fuzz/$corpus/"* "$work/$name/"
    if ! TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$here/build-fuzz/" "$work/$name"; then
      echo "The fuzzer found an input that fails; it is saved in $here/build-fuzz/." >&2
      echo "Run it again with: $fuzzer <that file>" >&2
      exit 1
    fi
    took "fuzzing $name"
  done
fi
