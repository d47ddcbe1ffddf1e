#!/usr/bin/env bash
# Wall time of `zembdns-cli status --json` from process start to exit, beside `/bin/true`
# (the floor of a process start) and, when given, another build of the tool (before/after).
# Goal: within 3x of /bin/true.
#   bench/cli_status_bench.sh [CLI [OTHER_CLI]]    RUNS=1000 ROUNDS=3 WARMUP=30
# Each round runs every command once through hyperfine, in a rotated order, so a change in
# the machine's load falls on all of them alike; the ratios are of each round's medians (and,
# less swayed by other programs on a busy machine, of the mean CPU time, user and system).
# HOME is a throw-away folder holding a default configuration, as on a user's machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/release/bin/zembdns-cli}")
other=${2:+$(realpath "$2")}
runs=${RUNS:-1000}
rounds=${ROUNDS:-3}
warmup=${WARMUP:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
"$cli" shield on >/dev/null  # writes the default configuration

commands=("$cli status --json" "/bin/true")
[[ -n $other ]] && commands+=("$other status --json")
for ((round = 0; round < rounds; round++)); do
  ordered=("${commands[@]:round % ${#commands[@]}}" "${commands[@]:0:round % ${#commands[@]}}")
  if ! hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$work/round$round.json" \
    "${ordered[@]}" >/dev/null 2>"$work/hyperfine.err"; then
    cat "$work/hyperfine.err" >&2
    exit 1
  fi
done

python3 - "$work" "$rounds" "${commands[@]}" <<'PY'
import json, statistics, sys
work, rounds, commands = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
cli, floor = commands[0], commands[1]
other = commands[2] if len(commands) > 2 else None
floor_ratios, other_ratios = [], []
for r in range(rounds):
    results = {x["command"]: x for x in json.load(open(f"{work}/round{r}.json"))["results"]}
    med = {c: results[c]["median"] * 1000 for c in commands}
    cpu = {c: (results[c]["user"] + results[c]["system"]) * 1000 for c in commands}
    line = (f"round {r + 1}: status --json {med[cli]:.2f} ms, /bin/true {med[floor]:.2f} ms, "
            f"ratio {med[cli] / med[floor]:.2f}x (CPU time {cpu[cli] / cpu[floor]:.2f}x)")
    floor_ratios.append(med[cli] / med[floor])
    if other:
        line += f"; other build {med[other]:.2f} ms ({med[other] / med[cli]:.2f}x this one)"
        other_ratios.append(med[other] / med[cli])
    print(line)
ratio = statistics.median(floor_ratios)
print(f"median ratio to /bin/true: {ratio:.2f}x" +
      (f"; other build / this one: {statistics.median(other_ratios):.2f}x" if other else ""))
print("goal met" if ratio <= 3 else "goal missed")
PY
