#!/usr/bin/env bash
# File-system calls per extracted file, the module against NSIS: each
# extracts 200 small files and 1 file silently under Wine with a relay trace
# of ntdll; the difference of the two counts over 199 is what one more file
# costs, start-up excluded. Counted: the calls that open, query, change or
# close files and folders (not the reads and writes of data, which depend on
# the file's size). Prints
#   BENCH sfx_calls_per_file ours=<calls> peer=<calls> ratio=<peer/ours>
# and a line per call kind for each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/build/host/bench_data
mksfx=$root/build/host/mksfx
module=$root/build/bench64/sfx/zipstub.exe
for f in "$data/src" "$mksfx" "$module"; do
  [ -e "$f" ] || { echo "bench: $f is missing (make bench builds it; the tree comes from extract_vs_peers.sh)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "bench: makensis is needed (tools/bootstrap installs nsis)" >&2; exit 1; }

work=$(mktemp -d "$root/build/host/bench_calls.XXXXXX")
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$(readlink -f "$1" | sed 's#/#\\#g')"; }
calls='Nt(Create|Open|Close|SetInformation|QueryInformation|QueryAttributes|QueryFullAttributes|QueryDirectory|QueryVolumeInformation|FsControl|DeviceIoControl|FlushBuffers|Delete)(File)?'

# 200 small files in a few folders, taken from the benchmark tree.
mkdir -p "$work/many" "$work/one"
find "$data/src" -type f -size -16k | LC_ALL=C sort > "$work/list.txt"
head -200 "$work/list.txt" | while IFS= read -r f; do
  rel=${f#"$data/src/"}
  mkdir -p "$work/many/$(dirname "$rel")"
  cp "$f" "$work/many/$rel"
done
first=$(cd "$work/many" && find . -type f | LC_ALL=C sort | head -1)
mkdir -p "$work/one/$(dirname "$first")"
cp "$work/many/$first" "$work/one/$first"

printf 'Overwrite=1\r\n' > "$work/script.txt"
for set in many one; do
  (cd "$work/$set" && zip -q -r "$work/$set.zip" .)
  "$mksfx" -m "$module" -c "$work/script.txt" -o "$work/$set-sfx.exe" "$work/$set.zip" >/dev/null
  cat > "$work/$set.nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompressor zlib
Name "calls"
OutFile "$work/$set-nsis.exe"
InstallDir "\$TEMP\\calls"
RequestExecutionLevel user
SilentInstall silent
SetOverwrite on
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/$set/*"
SectionEnd
EOF
  makensis -V1 "$work/$set.nsi" >/dev/null
done

# Prints the traced calls of one run, one name a line.
trace() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  WINEDEBUG=+relay "$root/tools/wine" "$@" 2>&1 >/dev/null | grep -oE "Call ntdll\.$calls\(" | sed 's/^Call ntdll\.//; s/($//' || true
}
per_file() {  # name of the program: prints "<calls per file>" and keeps the kinds
  local prog=$1 many one
  shift
  trace "$work/many-$prog.exe" "$@" > "$work/$prog-many.txt"
  trace "$work/one-$prog.exe" "$@" > "$work/$prog-one.txt"
  many=$(wc -l < "$work/$prog-many.txt")
  one=$(wc -l < "$work/$prog-one.txt")
  echo "scale=2; ($many - $one) / 199" | bc
}
ours=$(per_file sfx -s "-d$(win "$work")\\out")
peer=$(per_file nsis /S "/D=$(win "$work")\\out")
for prog in sfx nsis; do
  kinds=$(sort "$work/$prog-many.txt" | uniq -c | awk '{print $2}')
  line=""
  for k in $kinds; do
    m=$(grep -cx "$k" "$work/$prog-many.txt" || true)
    o=$(grep -cx "$k" "$work/$prog-one.txt" || true)
    line="$line $k=$(echo "scale=2; ($m - $o) / 199" | bc)"
  done
  echo "# calls per file, $prog:$line"
done
printf 'BENCH sfx_calls_per_file ours=%s peer=%s ratio=%s\n' "$ours" "$peer" "$(echo "scale=3; $peer / $ours" | bc)"
