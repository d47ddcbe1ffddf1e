#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: first the release build,
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# ZEMB_TEST_CONFIGS="release" runs one configuration only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
for config in ${ZEMB_TEST_CONFIGS:-release asan}; do
  echo "== $config build"
  # Only what the tests use: benchmarks and review programs are built by scripts/run.sh.
  ZEMB_BUILD_TARGET=for-tests bash scripts/build.sh "$config"
  echo "== $config tests"
  # ctest starts the longest suites first when it knows their times; a clean build knows
  # none and would leave a long suite running alone at the end. Times of an earlier run
  # stand in until this build has its own.
  timings=build/$config/Testing/Temporary/CTestCostData.txt
  if [[ ! -e $timings ]]; then
    mkdir -p "$(dirname "$timings")"
    cp "scripts/test-timings/$config.txt" "$timings"
  fi
  # A private session bus, so that distributed notifications and keychain tests
  # never touch the user's own.
  dbus-run-session -- ctest --test-dir "build/$config" --output-on-failure \
    --parallel "$(nproc)" --timeout 600
done
