#!/usr/bin/env bash
# Runs one ctest test of GoogleTest cases (ZembGTestSuites.cmake) and gives ctest its
# outcome. The test reads "Skipped" (this script exits 77, the tests' SKIP_RETURN_CODE)
# only when the program exited 0 and its own closing summary, the last one it printed,
# counts every case it ran as skipped: a skip summary a case quoted or logged from a child
# run, or a skip followed by a failing exit, leaves the outcome to the exit status. A
# program that exits 77 itself fails, and so does a run of no case at all: an entry whose
# case the program no longer has passes nothing.
# Usage: ZembGTestCase.sh <program> <argument>...
set -uo pipefail

# The output passes through as it comes (a test killed at its time limit keeps what it
# printed); the filter's status says what the closing summary counted: 0 some case run
# and not skipped, 1 every case run skipped, 2 no case run, 3 no summary.
"$@" | awk '
  { print; fflush() }
  { line = $0; gsub(/\033\[[0-9;]*m/, "", line) }
  line ~ /^\[==========\] Running / { summary = 0 }
  line ~ /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ {
    split(line, word, " ")
    summary = 1; ran = word[2] + 0; passed = -1; skipped = 0; failed = 0
    next
  }
  summary && line ~ /^\[  PASSED  \] [0-9]+ tests?\./ { split(line, word, " "); passed = word[4] + 0 }
  summary && line ~ /^\[  SKIPPED \] [0-9]+ tests?(\.|, listed below)/ { split(line, word, " "); skipped = word[4] + 0 }
  summary && line ~ /^\[  FAILED  \] / { failed = 1 }
  END {
    if (!summary) exit 3
    if (ran == 0) exit 2
    exit (passed == 0 && skipped == ran && !failed) ? 1 : 0
  }'
statuses=("${PIPESTATUS[@]}")
status=${statuses[0]} counted=${statuses[1]}

if ((status > 128 && status < 128 + 32)); then
  # Killed by a signal: end the same way, so that ctest names it as before (no core of
  # this shell beside the program's).
  ulimit -c 0
  trap - $((status - 128))
  kill -s $((status - 128)) $$
fi
if ((status == 77)); then
  echo "The test program exited 77, the status that marks a skip here: counted as a failure." >&2
  exit 1
fi
if ((status != 0)); then
  exit "$status"
fi
case $counted in
  1) exit 77 ;;
  2) echo "The test program ran no case: its filter names none it has." >&2 ;;
  3) echo "The test program exited 0 without GoogleTest's closing summary." >&2 ;;
  0) exit 0 ;;
  *) echo "Reading the test program's output failed ($counted)." >&2 ;;
esac
exit 1
