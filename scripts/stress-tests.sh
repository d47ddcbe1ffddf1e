#!/usr/bin/env bash
# Runs the whole suite again and again beside load, to find the tests that fail now and
# then (a race, a guessed wait, a port taken): what a loaded CI machine or a first run on
# a new machine meets. Run it before a release, after scripts/test.sh has installed the
# packages; each configuration is built first (quick when it is up to date).
#
#   scripts/stress-tests.sh [--rounds N] [--jobs N] [--burn] [--burners N]
#                           [--configs "release asan"] [--regex REGEX] [--copies N] [--no-build]
#
#   --rounds N   suite runs per configuration (default 3)
#   --jobs N     tests at once (default twice the cores: more than the test command's)
#   --burn       one CPU-burning process per core for the whole run; the rounds start once
#                the load average has risen to them
#   --burners N  N of them instead (4 per core: a load of four times the cores)
#   --configs    which builds (default "release asan")
#   --regex      only the ctest tests matching REGEX
#   --copies N   N runs of the suite side by side in each round (default 1): with --regex,
#                one test against copies of itself, as a loaded machine runs many at once
#   --no-build   run the builds as they are
#
# The suite runs as scripts/test.sh runs it: the same sanitizer settings, inside a private
# session bus, the same ctest timeout. Every round prints one line; the last line sums up
# the run, and the status is 0 only when every test passed in every round. Each round's
# whole ctest output is kept in build/stress/<time>/ (a failure's output is printed too).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
jobs=$((2 * $(nproc)))
burn=0
burner_total=$(nproc)
configs_text="release asan"
regex=""
build=1
copies=1
while (($# > 0)); do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --burn) burn=1; shift ;;
    --burners) burn=1; burner_total=$2; shift 2 ;;
    --configs) configs_text=$2; shift 2 ;;
    --regex) regex=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,24s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "scripts/stress-tests.sh: unknown argument $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
read -ra configs <<<"$configs_text"
[[ $rounds =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ && $copies =~ ^[1-9][0-9]*$ &&
   $burner_total =~ ^[1-9][0-9]*$ ]] ||
  { echo "--rounds, --jobs, --copies and --burners take a positive number" >&2; exit 2; }

# shellcheck source=scripts/test-env.sh
source scripts/test-env.sh

burners=()
stop_burners() {
  local pid
  for pid in "${burners[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  burners=()
}
trap stop_burners EXIT
trap 'exit 130' INT TERM

if ((build)); then
  for config in "${configs[@]}"; do
    echo "== build $config"
    ZEMB_BUILD_TARGET=for-tests bash scripts/build.sh "$config" | tail -n 1
  done
fi

load() { cut -d' ' -f1 /proc/loadavg; }
if ((burn)); then
  for ((burner = 0; burner < burner_total; burner++)); do
    # A shell loop that never sleeps: one core's worth of work the scheduler must share.
    bash -c 'while :; do :; done' &
    burners+=($!)
  done
  # The first round meets the load too: the one-minute average takes a minute or two to
  # rise to it (three minutes at most).
  for ((waited = 0; waited < 180; waited += 5)); do
    (($(load | cut -d. -f1) >= burner_total)) && break
    sleep 5
  done
fi

folder=build/stress/$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$folder"
echo "== stress: $rounds rounds of ${configs[*]}, $copies at once with $jobs tests each, ${#burners[@]} CPU burners," \
     "$(nproc) cores, load $(load); logs in $folder"

total_runs=0
total_failed=0
failed_names=()
started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  for config in "${configs[@]}"; do
    bash scripts/test-timings.sh seed "$config"
    load_before=$(load)
    round_started=$SECONDS
    args=(--test-dir "build/$config" --output-on-failure --parallel "$jobs" --timeout 600)
    [[ -z $regex ]] || args+=(-R "$regex")
    logs=()
    runs=()
    for ((copy = 1; copy <= copies; copy++)); do
      log=$folder/$config-$round.log
      ((copies == 1)) || log=$folder/$config-$round-$copy.log
      logs+=("$log")
      dbus-run-session -- ctest "${args[@]}" >"$log" 2>&1 &
      runs+=($!)
    done
    count=0
    failures=()
    for ((copy = 0; copy < copies; copy++)); do
      log=${logs[copy]}
      status=0
      wait "${runs[copy]}" || status=$?
      # ctest's summary: "100% tests passed, 0 tests failed out of 209", then the failed ones
      # as "  12 - Name (Failed)".
      copy_count=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
      mapfile -t -O "${#failures[@]}" failures < <(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*$/\1/p' "$log")
      if [[ -z $copy_count ]]; then
        echo "round $round $config: ctest ended with status $status and no summary (see $log)" >&2
        copy_count=0
        failures+=("ctest($config)")
      fi
      count=$((count + copy_count))
    done
    total_runs=$((total_runs + count))
    total_failed=$((total_failed + ${#failures[@]}))
    for name in "${failures[@]}"; do
      failed_names+=("$config:$name")
    done
    which=""
    ((${#failures[@]} == 0)) || which=": ${failures[*]}"
    printf 'round %d/%d %-7s %3d tests, %d failed, %4d s, load %s -> %s%s\n' "$round" "$rounds" \
      "$config" "$count" "${#failures[@]}" $((SECONDS - round_started)) "$load_before" "$(load)" "$which"
    if ((${#failures[@]} > 0)); then
      for log in "${logs[@]}"; do
        sed -n '/The following tests FAILED/,$p' "$log" >&2
      done
    fi
  done
done
burner_count=${#burners[@]}
stop_burners
which=""
((total_failed == 0)) || which=": ${failed_names[*]}"
printf 'stress: %d rounds of %s, %d test runs, %d failed, %d tests at once, %d burners, %d s%s\n' \
  "$rounds" "${configs[*]}" "$total_runs" "$total_failed" "$jobs" "$burner_count" $((SECONDS - started)) "$which"
((total_failed == 0))
