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
read -ra configs <<<"${ZEMB_TEST_CONFIGS:-release asan}"

# A private session bus, so that distributed notifications and keychain tests never
# touch the user's own.
run_tests() {
  dbus-run-session -- ctest --test-dir "build/$1" --output-on-failure --parallel "$(nproc)" --timeout 600
}

background=""
trap '[[ -z $background ]] || kill -- "-$background" 2>/dev/null || true' EXIT
# Only what the tests use: benchmarks and review programs are built by scripts/run.sh.
echo "== ${configs[0]} build"
ZEMB_BUILD_TARGET=for-tests bash scripts/build.sh "${configs[0]}"
for i in "${!configs[@]}"; do
  config=${configs[$i]}
  next=${configs[$((i + 1))]:-}
  if [[ -n $next ]]; then
    # The next build runs beside these tests at a low priority: the tests spend much of
    # their time waiting for peers and timers, and the build takes what they leave
    # without slowing them. Its output is shown when it is waited for.
    # In a process group of its own, so that leaving early stops all of it.
    mkdir -p build
    log=build/$next-build.log
    ZEMB_BUILD_TARGET=for-tests setsid nice -n 15 bash scripts/build.sh "$next" >"$log" 2>&1 &
    background=$!
  fi
  echo "== $config tests"
  run_tests "$config"
  if [[ -n $next ]]; then
    echo "== $next build (started beside the $config tests)"
    status=0
    wait "$background" || status=$?
    background=""
    cat "$log"
    [[ $status == 0 ]] || exit "$status"
  fi
done
