#!/usr/bin/env bash
# Installs the programs' and the tests' packages, builds, and runs every test: the release
# build and the build under AddressSanitizer and UndefinedBehaviorSanitizer are made side by
# side, then the suite runs in the first and again in the second.
# ZEMB_TEST_CONFIGS="release" runs one configuration only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
# shellcheck source=scripts/test-env.sh
source scripts/test-env.sh
read -ra configs <<<"${ZEMB_TEST_CONFIGS:-release asan}"
# The builds run side by side, each line marked with its configuration: a build whose
# objects come from the compiler cache mostly waits on chains of steps (moc, precompiled
# headers, links), which the other build's steps fill. A configuration's tests start as
# soon as its own build is done, beside the builds still running.
echo "== build: ${configs[*]}"
builds=()
for config in "${configs[@]}"; do
  # Only what the tests use: benchmarks and review programs are built by scripts/build.sh.
  # The build itself in the background, not a pipeline: waiting for a pipeline that has
  # already ended gives its last command's status, not the build's.
  ZEMB_BUILD_TARGET=for-tests bash scripts/build.sh "$config" > >(sed -u "s/^/[$config] /") 2>&1 &
  builds+=($!)
done
failed=()
for index in "${!configs[@]}"; do
  config=${configs[$index]}
  if ! wait "${builds[$index]}"; then
    echo "the $config build failed (its lines above)" >&2
    failed+=("$config build")
    continue
  fi
  echo "== $config tests"
  # ctest starts the longest tests first when it knows their times; a clean build knows
  # none and would leave a long test running alone at the end. Times of an earlier run
  # stand in for every test this build has not timed yet.
  bash scripts/test-timings.sh seed "$config"
  # Sanitizer processes map and fill shadow memory at every start, work that scaled poorly
  # past six at once on the 8-core machine measured: six tests at a time finished the
  # suite sooner than eight (211 s against 222 s) on a fifth less processor time.
  jobs=$(nproc)
  [[ $config == asan ]] && jobs=$(((jobs * 3 + 3) / 4))
  # A private session bus, so that the suite's D-Bus notices and the keyring tests
  # never touch the user's own.
  dbus-run-session -- ctest --test-dir "build/$config" --output-on-failure \
    --parallel "$jobs" --timeout 600 || failed+=("$config tests")
done
if ((${#failed[@]} > 0)); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
