#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh, with its arguments and environment) while
# another program holds UDP and TCP 127.0.0.1:5354 and :5355, as the user's own ZembDNS
# would: the suite must pass all the same.
set -euo pipefail
cd "$(dirname "$0")/.."
ready=$(mktemp)
python3 - "$ready" <<'PY' &
import socket, sys, signal
held = []
for port in (5354, 5355):
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        s = socket.socket(socket.AF_INET, kind)
        s.bind(("127.0.0.1", port))
        if kind == socket.SOCK_STREAM:
            s.listen(16)
        held.append(s)
open(sys.argv[1], "w").write("held\n")
signal.sigwait({signal.SIGTERM, signal.SIGINT})
PY
holder=$!
trap 'kill "$holder" 2>/dev/null || true; rm -f "$ready"' EXIT
while [[ ! -s "$ready" ]]; do
  kill -0 "$holder" 2>/dev/null || { echo "could not hold 127.0.0.1:5354 and :5355 (already taken?)" >&2; exit 1; }
  sleep 0.1
done
echo "== holding UDP and TCP 127.0.0.1:5354 and :5355 (pid $holder)"
ss -lntu | grep -E '127\.0\.0\.1:535[45] ' || true
bash scripts/test.sh "$@"
