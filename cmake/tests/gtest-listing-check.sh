#!/usr/bin/env bash
# The listing script gives ctest one entry per runnable GoogleTest case and the outcome the
# case had: a case that skips reads "Skipped", not "Passed"; a failure that then skips still
# fails; a suite run whole reads "Skipped" only when all its cases skipped; a disabled helper
# and a parameterised instance named DISABLED_ get no entry. Only the program's exit and its
# own closing summary count: a child's skip summary quoted or logged by a case, or a skip
# the program's exit then fails, never reads "Skipped". A run with GoogleTest's filter in
# the environment lists every case, for itself and the runs after it; a program that lists
# no case stops the run.
# Usage: gtest-listing-check.sh <source tree> <c++ compiler>
set -euo pipefail
tree=$1 compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cmake -S "$tree/cmake/tests/gtest-listing" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DZEMB_SOURCE_DIR="$tree" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
# Entry name, and what ctest must report for it ("absent": no entry at all).
expected=(
  "Probe.Passes Passed"
  "Probe.Skips ***Skipped"
  "Probe.Fails ***Failed"
  "Probe.FailsThenSkips ***Failed"
  "Probe.FailsQuotingAChildsSkip ***Failed"
  "Probe.FailsAfterLoggingAChildsSkip ***Failed"
  "Probe.PassesAfterLoggingAChildsSkip Passed"
  "Probe.SkipsThenExitFails ***Failed"
  "Probe.Exits77 ***Failed"
  "Probe.DISABLED_Child absent"
  "Values/ProbeParam.Case/Enabled Passed"
  "Values/ProbeParam.Case/DISABLED_Off absent"
  "ResolverActions ***Failed"
  "ZembKeychainStoreTest ***Skipped"
)

# check_run <name> [VARIABLE=value...]: runs ctest with the variables set and checks each
# entry's outcome. The first run lists the cases; the later ones take that listing.
check_run() {
  local run=$1 log="$work/$1.log"
  shift
  # ctest exits non-zero: probe cases fail on purpose.
  env "$@" ctest --test-dir "$work" >"$log" 2>&1 || true
  echo "== ctest, $run run${*:+ with $*}"
  cat "$log"
  local row name outcome line rest entries=0 listed
  for row in "${expected[@]}"; do
    read -r name outcome <<<"$row"
    # ctest's line for a test: " 1/12 Test  #1: <name> ......   Passed    0.01 sec"
    line=$(grep -E "Test +#[0-9]+: " "$log" | grep -F ": $name " || true)
    if [[ $outcome == absent ]]; then
      [[ -z $line ]] || fail "$run run: $name has an entry: $line"
      continue
    fi
    ((++entries))
    [[ -n $line ]] || fail "$run run: $name has no entry"
    rest=$(sed -E 's/^[ .]*//' <<<"${line#*: "$name" }")
    [[ ${rest%% *} == "$outcome" ]] || fail "$run run: $name reads ${rest%% *}, not $outcome"
  done
  listed=$(grep -cE "Test +#[0-9]+: " "$log" || true)
  ((listed == entries)) || fail "$run run: $listed entries, not $entries"
  # The summary counts the skipped case as not run, by name.
  grep -Eq '^[[:space:]]*[0-9]+ - Probe\.Skips \(Skipped\)' "$log" ||
    fail "$run run: the summary does not name Probe.Skips as skipped"
}

check_run filtered GTEST_FILTER=Probe.Passes GTEST_ALSO_RUN_DISABLED_TESTS=1
check_run plain

cmake -S "$tree/cmake/tests/gtest-listing" -B "$work" -DPROBE_NO_CASE=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure with no_case listed"; }
if ctest --test-dir "$work" -N >"$work/no-case.log" 2>&1; then
  cat "$work/no-case.log"
  fail "a program that lists no case gave ctest a run"
fi
grep -q "no_case lists no case" "$work/no-case.log" || { cat "$work/no-case.log"; fail "the run does not name no_case"; }
echo "passed"
