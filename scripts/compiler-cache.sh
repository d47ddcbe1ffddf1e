#!/usr/bin/env bash
# The compiler launcher of scripts/build.sh: ccache, made to serve a second clone of the tree
# that uses precompiled headers.
# - CMake names a target's precompiled header by its absolute path after -Xclang, where
#   ccache does not shorten paths below CCACHE_BASEDIR: those arguments become relative to
#   the build folder (the compiler runs there).
# - ccache does not keep precompiled headers, and one made in another clone would read that
#   clone's files. Each is made with every file it read carried inside it (clang's
#   -fmodules-embed-all-files), so it reads no clone, and kept here beside ccache's cache
#   (zemb-pch/) under a key of its command line, with its dependency list and a checksum of
#   what went into it, the clone's folder left out (<pch>.sum, which ccache hashes instead of
#   the header with CCACHE_PCH_EXTSUM). A second clone takes the kept header when the same
#   files, read in that clone, give the same checksum; files compiled with it then hit
#   ccache as well. A file of the clone held in the header (the test code's forced
#   ZembTestPaths.hpp) is read again from the second clone's copy by files that include
#   it, so it may declare and define macros but not define functions or variables.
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
[[ -n $output && -n $depfile ]] || exec "${args[@]}"
args+=(-Xclang -fmodules-embed-all-files)
base=${CCACHE_BASEDIR:-$PWD}

# The checksum of the command line and of every file a dependency list names, by name and
# checksum, in one process: a process per header (over a thousand of them) took longer than
# building the precompiled header itself.
inputs_checksum() {
  {
    printf '%s\n' "${args[@]}" | sed "s|$base|.|g"
    sed -e 's/\\$//' -e 's/^[^:]*://' "$1" | tr ' ' '\n' | grep -v '^$' | sort -u |
      xargs -d '\n' sha256sum | sed "s|  $base/|  /|"
  } | sha256sum
}

store=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null)}/zemb-pch
key=$({
  printf '%s\n' "${args[@]}" | sed "s|$base|.|g"
  stat -L -c '%s %Y' "${args[0]}"
} | sha256sum | cut -c1-40)
entry=$store/$key

# Any failure on the way (a missing file, an entry removed meanwhile) falls back to making it.
if [[ -f $entry/sum ]]; then
  sed "s|@BASE@/|$base/|g" "$entry/deps" >"$depfile.kept" 2>/dev/null &&
    checksum=$(inputs_checksum "$depfile.kept" 2>/dev/null) &&
    [[ $checksum == "$(cat "$entry/sum" 2>/dev/null)" ]] &&
    cp "$entry/pch" "$output.kept" 2>/dev/null &&
    mv "$output.kept" "$output" && mv "$depfile.kept" "$depfile" &&
    printf '%s\n' "$checksum" >"$output.sum" && touch "$entry" && exit 0
  rm -f "$depfile.kept" "$output.kept"
fi

"${args[@]}" || exit
checksum=$(inputs_checksum "$depfile")
printf '%s\n' "$checksum" >"$output.sum"
# Kept whole or not at all: written aside, then renamed into place. The least recently used
# beyond twenty go: five headers in each of the two builds, for two versions of the tree.
mkdir -p "$store" && new=$(mktemp -d "$store/.new.XXXXXX") || exit 0
if cp "$output" "$new/pch" && sed "s|$base/|@BASE@/|g" "$depfile" >"$new/deps" &&
  printf '%s\n' "$checksum" >"$new/sum"; then
  rm -rf "$entry"
  mv -T "$new" "$entry" 2>/dev/null
fi
rm -rf "$new"
# shellcheck disable=SC2012 # names are hex keys
ls -dt "$store"/*/ 2>/dev/null | tail -n +21 | xargs -r rm -rf
find "$store" -maxdepth 1 -name '.new.*' -mmin +60 -exec rm -rf {} + 2>/dev/null
exit 0
