#!/usr/bin/env bash
# scripts/run.sh's set-up installs no test peer, neither by name nor (where apt has its
# package lists) among the packages those depend on; scripts/test.sh's installs them all.
# usage: setup-packages-check.sh <source folder>
set -euo pipefail
root=$1

# The peers the tests start or drive, and the test and benchmark frameworks.
peers=(unbound dnsdist dnsperf knot-dnsutils python3-dnspython python3-h2 xvfb xdotool x11-utils
       trayer gnome-keyring libsecret-tools wireguard-tools libxml2-utils desktop-file-utils
       shellcheck zbar-tools chromium hyperfine libgtest-dev libgmock-dev libbenchmark-dev)

# What the given script's set-up call would see to: the call as written there, with --list.
listed_by() {
  local calls words
  mapfile -t calls < <(grep -E '^[[:space:]]*bash scripts/setup\.sh' "$root/scripts/$1")
  if ((${#calls[@]} != 1)); then
    echo "scripts/$1 should run scripts/setup.sh once, not ${#calls[@]} times" >&2
    return 1
  fi
  read -ra words <<<"${calls[0]}"
  bash "$root/scripts/setup.sh" "${words[@]:2}" --list
}

# Whether the first argument is among the others. (A pipe into grep -q would fail now and
# then under pipefail: grep ends at the first match and the writer gets SIGPIPE.)
listed() {
  local item
  for item in "${@:2}"; do
    [[ $item == "$1" ]] && return 0
  done
  return 1
}

failed=0
mapfile -t run < <(listed_by run.sh)
mapfile -t test < <(listed_by test.sh)
((${#run[@]} > 0 && ${#test[@]} > 0)) || { echo "no package list from scripts/setup.sh --list" >&2; exit 1; }
echo "scripts/run.sh installs: ${run[*]}"

# Depends and Pre-Depends, recursively: setup installs without recommended packages. Every
# alternative of a dependency counts, so this can only name too many.
pulled=()
if closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
               --no-replaces --no-enhances "${run[@]}" 2>/dev/null) && [[ -n $closure ]]; then
  mapfile -t pulled < <(grep -v '^ ' <<<"$closure" | tr -d '<>' | sort -u)
  echo "with their dependencies: ${#pulled[@]} packages"
else
  echo "apt has no package lists here: only the named packages are checked"
fi

for peer in "${peers[@]}"; do
  if listed "$peer" "${run[@]}"; then
    echo "scripts/run.sh installs the test peer $peer" >&2
    failed=1
  elif listed "$peer" "${pulled[@]}"; then
    echo "scripts/run.sh installs the test peer $peer as a dependency" >&2
    failed=1
  fi
  if ! listed "$peer" "${test[@]}"; then
    echo "scripts/test.sh does not install the test peer $peer" >&2
    failed=1
  fi
done
exit "$failed"
