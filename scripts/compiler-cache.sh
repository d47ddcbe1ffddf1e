#!/usr/bin/env bash
# The compiler launcher of scripts/build.sh: ccache, made to serve a second clone of the tree
# that uses precompiled headers.
# - CMake names a target's precompiled header by its absolute path after -Xclang, where
#   ccache does not shorten paths below CCACHE_BASEDIR: those arguments become relative to
#   the build folder (the compiler runs there).
# - A precompiled header holds the paths of the clone it was made in, so a copy from the
#   cache would point into another clone: each build makes its own, without the cache, and
#   writes beside it a checksum of what went into it with the clone's folder left out
#   (<pch>.sum, which ccache hashes instead of the header with CCACHE_PCH_EXTSUM). Files
#   compiled with it then hit the cache in any clone.
set -uo pipefail
args=()
for arg in "$@"; do
  case $arg in
    "$PWD"/*/cmake_pch.hxx | "$PWD"/*/cmake_pch.hxx.pch) args+=("${arg#"$PWD"/}") ;;
    *) args+=("$arg") ;;
  esac
done
if [[ " $* " != *" -emit-pch "* ]]; then
  exec ccache "${args[@]}"
fi
output="" depfile=""
for ((i = 1; i < $#; i++)); do
  next=$((i + 1))
  case ${!i} in
    -o) output=${!next} ;;
    -MF) depfile=${!next} ;;
  esac
done
"${args[@]}" || exit
[[ -n $output && -n $depfile ]] || exit 0
base=${CCACHE_BASEDIR:-$PWD}
{
  printf '%s\n' "${args[@]}" | sed "s|$base|.|g"
  # Every file the header read (the compiler's dependency list), by name and checksum, in
  # one process: a process per header (over a thousand of them) took longer than building
  # the precompiled header itself.
  sed -e 's/\\$//' -e 's/^[^:]*://' "$depfile" | tr ' ' '\n' | grep -v '^$' | sort -u |
    xargs -d '\n' sha256sum | sed "s|  $base/|  /|"
} | sha256sum >"$output.sum"
