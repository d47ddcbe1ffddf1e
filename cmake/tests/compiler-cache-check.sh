#!/usr/bin/env bash
# scripts/compiler-cache.sh keeps a precompiled header for other clones: one made in a
# clone that is gone serves a second clone, and files compile with it there; a header
# whose inputs changed in that clone is made again, never taken stale.
# Usage: compiler-cache-check.sh <source tree> <clang++>
set -euo pipefail
tree=$1 compiler=$2
if ! command -v ccache >/dev/null || ! "$compiler" --version 2>/dev/null | grep -q clang; then
  echo "skipped: needs ccache and clang (precompiled headers are made with clang only)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR=$work/cache
# The compiler through a wrapper that counts its runs.
cat >"$work/compiler" <<EOF
#!/bin/sh
echo run >>"$work/runs"
exec "$compiler" "\$@"
EOF
chmod +x "$work/compiler"

make_clone() {
  mkdir -p "$1/build/pch"
  # Like the test code's forced include: declarations and macros only, since a file that
  # includes it again from the second clone's copy must not meet a second definition.
  printf '#pragma once\n#include <string>\n#define GREETING "%s"\nstd::string greeting();\n' "$2" >"$1/greeting.hpp"
  printf '#pragma clang system_header\n#include "greeting.hpp"\n' >"$1/build/pch/cmake_pch.hxx"
  printf '/* generated */\n' >"$1/build/pch/cmake_pch.hxx.cxx"
  printf '#include <cstdio>\nstd::string greeting() { return GREETING; }\nint main() { std::puts(greeting().c_str()); }\n' >"$1/main.cpp"
}
# As CMake's rule for a precompiled header runs it: in the build folder, absolute paths.
make_pch() {
  (cd "$1/build" && CCACHE_BASEDIR=$1 "$tree/scripts/compiler-cache.sh" "$work/compiler" -std=c++20 -I"$1" \
    -Xclang -fno-pch-timestamp -Xclang -emit-pch -Xclang -include -Xclang "$1/build/pch/cmake_pch.hxx" \
    -x c++-header -MD -MT pch/cmake_pch.hxx.pch -MF pch/cmake_pch.hxx.pch.d \
    -o pch/cmake_pch.hxx.pch -c "$1/build/pch/cmake_pch.hxx.cxx")
}
# Compiles and runs main.cpp with the header; prints the greeting.
use_pch() {
  (cd "$1/build" && "$compiler" -std=c++20 -I"$1" -Xclang -include-pch -Xclang pch/cmake_pch.hxx.pch \
    -Xclang -include -Xclang "$1/build/pch/cmake_pch.hxx" "$1/main.cpp" -o main && ./main)
}
runs() { wc -l <"$work/runs"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

make_clone "$work/first" hello
make_pch "$work/first"
[[ $(use_pch "$work/first") == hello ]] || fail "the first clone's header"
[[ $(runs) == 1 ]] || fail "the first clone ran the compiler $(runs) times"
rm -rf "$work/first"

make_clone "$work/second" hello
make_pch "$work/second"
[[ $(runs) == 1 ]] || fail "the second clone made the header again instead of taking the kept one"
grep -q "$work/second/greeting.hpp" "$work/second/build/pch/cmake_pch.hxx.pch.d" ||
  fail "the taken header's dependency list does not name the second clone's files"
[[ $(use_pch "$work/second") == hello ]] || fail "a file did not compile with the taken header"

make_clone "$work/third" changed
make_pch "$work/third"
[[ $(runs) == 2 ]] || fail "a header whose input changed was taken from the cache"
[[ $(use_pch "$work/third") == changed ]] || fail "the remade header is not the changed one"
echo "passed"
