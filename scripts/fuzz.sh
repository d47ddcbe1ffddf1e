#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
# scripts/fuzz.sh [seconds per target, default 60] [target name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --fuzz
seconds=${1:-60}
shift || true
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEMB_FUZZ=ON -DZEMB_BUILD_TESTS=OFF -DZEMB_BUILD_BENCHMARKS=OFF -DZEMB_BUILD_UI=OFF >/dev/null
cmake --build build/fuzz --parallel "$(nproc)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(find build/fuzz/bin -maxdepth 1 -name '*Fuzz' -type f -printf '%f\n' | sort)
fi
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  "build/fuzz/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
done
