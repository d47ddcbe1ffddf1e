#!/usr/bin/env bash
# Wall time of `zembdns-cli status --json` from process start to exit (median of many
# runs), beside `dig -v` started the same way as the floor of a process start.
# Goal: under 20 ms and within 3x of the floor. Uses a throw-away data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/release/bin/zembdns-cli}
runs=${RUNS:-200}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data
"$cli" shield on >/dev/null  # a stored configuration, as on a user's machine
hyperfine --warmup 20 --runs "$runs" -N --export-json "$data/times.json" \
  "$cli status --json" "dig -v"
python3 - "$data/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
cli, floor = (r["median"] * 1000 for r in results)
print(f"median status --json: {cli:.2f} ms; dig -v: {floor:.2f} ms; ratio {cli / floor:.2f}x")
print("goal met" if cli < 20 and cli <= 3 * floor else "goal missed")
PY
