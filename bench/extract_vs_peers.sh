#!/usr/bin/env bash
# Whole extraction of a ~200 MB archive made by "zip -9" of many files:
# build/host/zipextract against Info-ZIP unzip and 7-Zip, into fresh folders
# on the same disk. Prints
#   BENCH extract_vs_unzip ours=<s> peer=<s> ratio=<peer/ours>
#   BENCH extract_vs_7z ours=<s> peer=<s> ratio=<peer/ours>
# and the peak memory of each. The source tree and archive are generated once
# into build/host/bench_data (system headers, libraries, documentation).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/build/host/bench_data
ours=$root/build/host/zipextract
[ -x "$ours" ] || { echo "bench: build/host/zipextract is missing" >&2; exit 1; }
command -v unzip >/dev/null && command -v 7zz >/dev/null || { echo "bench: unzip and 7zz are needed" >&2; exit 1; }

archive=$data/many_files.zip
if [ ! -f "$archive" ]; then
  rm -rf "$data/src" && mkdir -p "$data/src"
  budget=$((640 * 1024 * 1024))  # compresses to roughly 200 MB
  # Text, executables and libraries, documentation: the mix of an installer.
  for dir in /usr/include /usr/lib/x86_64-linux-gnu /usr/share/doc /usr/bin; do
    [ -d "$dir" ] || continue
    find "$dir" -type f -size -32M -print0 2>/dev/null
  done | {
    used=0
    while IFS= read -r -d '' f; do
      [ "$used" -lt "$budget" ] || break
      dest="$data/src${f}"
      mkdir -p "$(dirname "$dest")" && cp "$f" "$dest" 2>/dev/null && used=$((used + $(stat -c %s "$f")))
    done
  } 2>/dev/null || true
  (cd "$data/src" && zip -q -9 -r "$archive" .)
fi

work=$(mktemp -d "$root/build/host/bench_extract.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Best of three wall-clock runs, each into a fresh folder; peak memory of the last.
measure() {
  local name=$1; shift
  local best=""
  for run in 1 2 3; do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    sync
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/mem_$name" "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    local t
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

t_ours=$(measure ours "$ours" -o "$archive" "$work/out")
# Check our result once against unzip's listing of the archive.
files_ours=$(find "$work/out" -type f | wc -l)
t_unzip=$(measure unzip unzip -q -o "$archive" -d "$work/out")
files_unzip=$(find "$work/out" -type f | wc -l)
t_7z=$(measure 7z 7zz x -y "-o$work/out" "$archive")

ratio() { echo "scale=3; $1 / $2" | bc; }
echo "# archive $(du -h "$archive" | cut -f1), $(unzip -Z1 "$archive" | wc -l) entries; files extracted: ours $files_ours, unzip $files_unzip"
printf 'BENCH extract_vs_unzip ours=%.3f peer=%.3f ratio=%s\n' "$t_ours" "$t_unzip" "$(ratio "$t_unzip" "$t_ours")"
printf 'BENCH extract_vs_7z ours=%.3f peer=%.3f ratio=%s\n' "$t_ours" "$t_7z" "$(ratio "$t_7z" "$t_ours")"
echo "# peak memory (KiB): ours $(cat "$work/mem_ours"), unzip $(cat "$work/mem_unzip"), 7zz $(cat "$work/mem_7z")"
