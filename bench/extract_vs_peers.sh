#!/usr/bin/env bash
# Whole extraction of a ~200 MB archive made by "zip -9" of many files:
# build/host/zipextract against Info-ZIP unzip and 7-Zip, into fresh folders
# on the same disk. Prints
#   BENCH extract_vs_unzip ours=<s> peer=<s> ratio=<peer/ours>
#   BENCH extract_vs_7z ours=<s> peer=<s> ratio=<peer/ours>
#   BENCH extract_aes256_vs_7z ...           (the same files, 7zz -mem=AES256, -p)
#   BENCH extract_zipcrypto_vs_unzip ...     (the same files, zip -P)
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

# The same files encrypted, once each.
password=bench-Passw0rd
aes_archive=$data/many_files_aes256.zip
zipcrypto_archive=$data/many_files_zipcrypto.zip
if [ ! -f "$aes_archive" ]; then
  (cd "$data/src" && 7zz a -tzip -bso0 -bsp0 "-p$password" -mem=AES256 "$aes_archive.tmp" . && mv "$aes_archive.tmp" "$aes_archive")
fi
if [ ! -f "$zipcrypto_archive" ]; then
  (cd "$data/src" && zip -q -9 -r -P "$password" "$zipcrypto_archive.tmp" . && mv "$zipcrypto_archive.tmp" "$zipcrypto_archive")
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
echo "# peak memory (KiB): ours $(cat "$work/mem_ours"), unzip $(cat "$work/mem_unzip"), 7zz $(cat "$work/mem_7z") (ours links its C++ runtime in, as the module does)"
printf 'BENCH peak_memory_vs_unzip ours=%s peer=%s ratio=%s\n' "$(cat "$work/mem_ours")" "$(cat "$work/mem_unzip")" \
  "$(ratio "$(cat "$work/mem_unzip")" "$(cat "$work/mem_ours")")"

t_ours_aes=$(measure ours_aes "$ours" -o -p "$password" "$aes_archive" "$work/out")
files_aes=$(find "$work/out" -type f | wc -l)
t_7z_aes=$(measure 7z_aes 7zz x -y "-p$password" "-o$work/out" "$aes_archive")
t_ours_zc=$(measure ours_zc "$ours" -o -p "$password" "$zipcrypto_archive" "$work/out")
files_zc=$(find "$work/out" -type f | wc -l)
t_unzip_zc=$(measure unzip_zc unzip -q -o -P "$password" "$zipcrypto_archive" -d "$work/out")
echo "# encrypted: AES-256 archive $(du -h "$aes_archive" | cut -f1), ZipCrypto archive $(du -h "$zipcrypto_archive" | cut -f1); files extracted: ours $files_aes and $files_zc"
printf 'BENCH extract_aes256_vs_7z ours=%.3f peer=%.3f ratio=%s\n' "$t_ours_aes" "$t_7z_aes" "$(ratio "$t_7z_aes" "$t_ours_aes")"
printf 'BENCH extract_zipcrypto_vs_unzip ours=%.3f peer=%.3f ratio=%s\n' "$t_ours_zc" "$t_unzip_zc" "$(ratio "$t_unzip_zc" "$t_ours_zc")"
