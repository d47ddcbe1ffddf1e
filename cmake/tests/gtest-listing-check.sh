#!/usr/bin/env bash
# The listing script gives ctest one entry per runnable GoogleTest case and the outcome the
# case had: a case that skips reads "Skipped", not "Passed"; a failure that then skips still
# fails; a suite run whole reads "Skipped" only when all its cases skipped; a disabled helper
# and a parameterised instance named DISABLED_ get no entry.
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
# ctest exits non-zero: probe cases fail on purpose.
ctest --test-dir "$work" >"$work/ctest.log" 2>&1 || true
cat "$work/ctest.log"

# Entry name, and what ctest must report for it ("absent": no entry at all).
expected=(
  "Probe.Passes Passed"
  "Probe.Skips ***Skipped"
  "Probe.Fails ***Failed"
  "Probe.FailsThenSkips ***Failed"
  "Probe.DISABLED_Child absent"
  "Values/ProbeParam.Case/Enabled Passed"
  "Values/ProbeParam.Case/DISABLED_Off absent"
  "ResolverActions ***Failed"
  "ZembKeychainStoreTest ***Skipped"
)
entries=0
for row in "${expected[@]}"; do
  read -r name outcome <<<"$row"
  # ctest's line for a test: "1/5 Test #1: <name> ......   Passed    0.01 sec"
  line=$(grep -F "Test #" "$work/ctest.log" | grep -F ": $name " || true)
  if [[ $outcome == absent ]]; then
    [[ -z $line ]] || fail "$name has an entry: $line"
    continue
  fi
  ((++entries))
  [[ -n $line ]] || fail "$name has no entry"
  rest=$(sed -E 's/^[ .]*//' <<<"${line#*: "$name" }")
  [[ ${rest%% *} == "$outcome" ]] || fail "$name reads ${rest%% *}, not $outcome"
done
listed=$(grep -c "Test #" "$work/ctest.log")
((listed == entries)) || fail "$listed entries, not $entries"
# The summary counts the skipped case as not run, by name.
grep -Eq '^[[:space:]]*[0-9]+ - Probe\.Skips \(Skipped\)' "$work/ctest.log" ||
  fail "the summary does not name Probe.Skips as skipped"
echo "passed"
