#!/usr/bin/env bash
# Installs what the programs need (not the tests' packages), builds the release
# configuration's programs and starts ZembDNS (zembdns-app), which runs the DNS shield on
# 127.0.0.1 until it is quit. Arguments are handed to the program (for example a
# zembdns:// link for a running one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The programs only: the test frameworks are not installed here. scripts/build.sh and
# scripts/test.sh turn tests and benchmarks on again in the same build folder.
bash scripts/build.sh release -DZEMB_BUILD_TESTS=OFF -DZEMB_BUILD_BENCHMARKS=OFF
bin=build/release/bin
# The command-line tool first: one line on the shared configuration.
"$bin/zembdns-cli" status

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$bin/zembdns-app" "$@"
fi

# No display: the program runs without a window or tray item, in the foreground.
port=$("$bin/zembdns-cli" status --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["proxyPort"])')
QT_QPA_PLATFORM=offscreen "$bin/zembdns-app" "$@" &
app=$!
# Ctrl+C reaches the program too (same process group); SIGTERM is passed on. Either way
# it quits cleanly: configuration and statistics saved, live tile removed.
trap 'kill -TERM "$app" 2>/dev/null || true' TERM
for _ in $(seq 1 300); do
  if ss -ulnH "sport = :$port" | grep -q "127.0.0.1:$port"; then
    break
  fi
  if ! kill -0 "$app" 2>/dev/null; then
    wait "$app"
    exit $?
  fi
  sleep 0.1
done
cat <<TEXT

ZembDNS is listening on 127.0.0.1:$port (UDP and TCP), without a display.
Try it:   dig @127.0.0.1 -p $port example.com
Stop it:  press Ctrl+C (or: kill $app)

TEXT
status=0
while kill -0 "$app" 2>/dev/null; do
  wait "$app" || status=$?
done
exit "$status"
