# The shell tests' checks, sourced: `fail WHY` counts a check that failed
# and says why; `finish WHAT PASSED` ends the script, saying how many WHAT
# failed (exit 1), or PASSED when none did.
failed=0

fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

finish() {
  if ((failed > 0)); then
    echo "$failed $1 failed"
    exit 1
  fi
  echo "$2"
}
