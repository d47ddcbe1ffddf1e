#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
bin=build/release/bin
# The command-line tool first: one line on the shared configuration.
"$bin/zembdns-cli" status
if [[ -x $bin/ZembDNS ]]; then
  exec "$bin/ZembDNS" "$@"
fi
