#!/usr/bin/env bash
# The self-extractor's dialog must not slow extraction down: the module built
# by mksfx from the extraction benchmark's archive (script "Overwrite=1", as
# zipextract -o), run silently (-s) under Wine, against zipextract.exe under
# Wine on the same archive. Best of three, each into a fresh folder. Prints
#   BENCH sfx_vs_zipextract ours=<s> peer=<s> ratio=<peer/ours>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
archive=$root/build/host/bench_data/many_files.zip
mksfx=$root/build/host/mksfx
module=$root/build/bench64/sfx/zipstub.exe
zipextract=$root/build/bench64/zipextract.exe
for f in "$archive" "$mksfx" "$module" "$zipextract"; do
  [ -e "$f" ] || { echo "bench: $f is missing (make bench builds it; the archive comes from extract_vs_peers.sh)" >&2; exit 1; }
done

work=$(mktemp -d "$root/build/host/bench_sfx.XXXXXX")
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$(readlink -f "$1" | sed 's#/#\\#g')"; }
# The archive holds names that differ only in case: without it the module
# would ask whether to replace them.
printf 'Overwrite=1\r\n' > "$work/script.txt"
"$mksfx" -m "$module" -c "$work/script.txt" -o "$work/setup.exe" "$archive" >/dev/null

. "$root/bench/measure.bash"

t_ours=$(measure "$root/tools/wine" "$work/setup.exe" -s "-d$(win "$work")\\out")
files_ours=$(find "$work/out" -type f | wc -l)
t_peer=$(measure "$root/tools/wine" "$zipextract" -o "$(win "$archive")" "$(win "$work")\\out")
files_peer=$(find "$work/out" -type f | wc -l)
echo "# files extracted under Wine: module $files_ours, zipextract.exe $files_peer"
printf 'BENCH sfx_vs_zipextract ours=%.3f peer=%.3f ratio=%s\n' "$t_ours" "$t_peer" "$(echo "scale=3; $t_peer / $t_ours" | bc)"
