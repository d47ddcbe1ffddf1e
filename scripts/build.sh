#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [release|asan] [extra cmake args]
# ZEMB_BUILD_TARGET names what to build (default all; scripts/test.sh builds for-tests, which
# leaves out the benchmarks and review programs no test runs).
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
shift || true
# Debug information is line tables only (-g1): enough for stack traces, sanitizer
# reports and perf, and a quarter less compile time than full -g. For a debugger session
# with local variables, pass -DCMAKE_CXX_FLAGS_DEBUG=-g (or _RELWITHDEBINFO="-O2 -g").
# Tests and benchmarks are named every time: scripts/run.sh builds the same folder without
# them (its arguments come last and win).
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMB_BUILD_TESTS=ON -DZEMB_BUILD_BENCHMARKS=ON
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DZEMB_SANITIZE=ON -DZEMB_BUILD_TESTS=ON -DZEMB_BUILD_BENCHMARKS=OFF
                 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1) ;;
  *) echo "usage: scripts/build.sh [release|asan] [cmake args]" >&2; exit 2 ;;
esac
# Both builds compile with clang and link with lld when they are installed (setup installs
# them): clang compiles this tree in about four fifths of GCC's time at -O2 and in half with
# the sanitizers on (whose reference implementation it carries); lld links the large test
# programs in a fraction of ld's time. GCC and ld remain the fallback.
if command -v clang++-14 >/dev/null; then
  args+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi
if command -v ld.lld >/dev/null; then
  args+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
         -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
fi
# ccache, when installed (setup installs it), keeps compiled objects in the user's cache
# folder. Paths are taken relative to the clone and its folder name is left out of the key,
# so a second clone of the tree compiles from the cache; the precompiled headers' macros and
# times are what ccache is told to trust, and each precompiled header is known by a checksum
# of its inputs and kept beside the cache for later clones (scripts/compiler-cache.sh).
# Qt's test library defines the clone's folders for QFINDTESTDATA, which no test uses:
# left out of the key.
if command -v ccache >/dev/null && [[ "${ZEMB_CCACHE:-1}" != 0 ]]; then
  launcher="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;CCACHE_PCH_EXTSUM=true;CCACHE_IGNOREOPTIONS=-DQT_TESTCASE_*;$PWD/scripts/compiler-cache.sh"
  args+=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
else
  args+=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
cmake -S . -B "build/$config" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "build/$config" --parallel "$(nproc)" --target "${ZEMB_BUILD_TARGET:-all}"
