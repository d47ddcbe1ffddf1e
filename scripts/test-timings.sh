#!/usr/bin/env bash
# The tests' times that ctest orders a run by (it starts the longest first), kept per
# configuration in scripts/test-timings/<config>.txt.
#
#   scripts/test-timings.sh seed <config>   give build/<config> the kept time of every test
#                                           it has no time of its own for
#   scripts/test-timings.sh save <config>   keep the times of build/<config>'s current tests
#
# A build that knows no times would start a long test last and leave it running alone; a
# test that is new or renamed since the build's last run would likewise. "save" after a
# whole run when tests come and go.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-}
config=${2:-}
if [[ ! $action =~ ^(seed|save)$ || ! $config =~ ^(release|asan)$ ]]; then
  echo "usage: scripts/test-timings.sh seed|save release|asan" >&2
  exit 2
fi
kept=scripts/test-timings/$config.txt
timings=build/$config/Testing/Temporary/CTestCostData.txt
# ctest's file: a line "name runs seconds" per test, then "---" and the last run's failures.
case $action in
  seed)
    mkdir -p "$(dirname "$timings")"
    if [[ ! -s $timings ]]; then
      cp "$kept" "$timings"
      exit 0
    fi
    merged=$(mktemp)
    awk 'FNR == NR { if ($0 == "---") done = 1; else if (!done) own[$1] = 1; next }
         !($1 in own) { print }' "$timings" "$kept" >"$merged"
    # The build's own lines first, the kept ones it lacks, then its failures.
    { sed '/^---$/,$d' "$timings"; cat "$merged"; sed -n '/^---$/,$p' "$timings"; } >"$timings.new"
    mv "$timings.new" "$timings"
    rm -f "$merged"
    ;;
  save)
    # Only the tests the build has now: the file keeps the names of tests since gone.
    current=$(mktemp)
    ctest --test-dir "build/$config" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$current"
    awk 'FNR == NR { current[$1] = 1; next } $0 == "---" { exit } ($1 in current) { print }' \
      "$current" "$timings" >"$kept"
    rm -f "$current"
    echo "$(wc -l <"$kept") tests' times kept in $kept"
    ;;
esac
