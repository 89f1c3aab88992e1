#!/usr/bin/env bash
# Builds the shipped 32-bit module a second time, from a copy of the sources
# in another folder, without the compiler cache, and compares it byte for
# byte with the one of the win32 tree.
#   reproducible_module.sh SOURCE_ROOT MODULE
set -euo pipefail
source_root=$1
module=$2
[ -f "$module" ] || { echo "reproducible_module: $module is missing; build the win32 tree first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zvx-second-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy="$work/another/checkout"
mkdir -p "$copy"
tar -C "$source_root" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -

# A cached object would hide what a compiler run in this folder writes.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
cmake -S "$copy" -B "$copy/out32" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel -DZVX_TESTS=OFF >/dev/null
cmake --build "$copy/out32" -j 2 --target zipstub >/dev/null
second="$copy/out32/sfx/zipstub.exe"

echo "first:  $(sha256sum "$module" | cut -d' ' -f1)  $(stat -c %s "$module") bytes  $module"
echo "second: $(sha256sum "$second" | cut -d' ' -f1)  $(stat -c %s "$second") bytes  (in $copy)"
if ! cmp "$module" "$second"; then
  echo "reproducible_module: the two builds differ" >&2
  cmp -l "$module" "$second" | head -20 >&2 || true
  exit 1
fi
echo "reproducible_module: identical"
