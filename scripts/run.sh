#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
bin=build/release/bin
if [[ -x $bin/ZembDNS ]]; then
  exec "$bin/ZembDNS" "$@"
elif [[ -x $bin/zembdns-cli ]]; then
  exec "$bin/zembdns-cli" "${@:-status}"
else
  echo "Built the libraries in build/release; the programs are not there yet."
fi
