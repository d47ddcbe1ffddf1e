#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [release|asan] [extra cmake args]
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
shift || true
# Debug information is line tables only (-g1): enough for stack traces, sanitizer
# reports and perf, and a quarter less compile time than full -g. For a debugger session
# with local variables, pass -DCMAKE_CXX_FLAGS_DEBUG=-g (or _RELWITHDEBINFO="-O2 -g").
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DZEMB_SANITIZE=ON -DZEMB_BUILD_BENCHMARKS=OFF
                 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1) ;;
  *) echo "usage: scripts/build.sh [release|asan] [cmake args]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "build/$config" --parallel "$(nproc)"
