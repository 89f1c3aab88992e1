#!/usr/bin/env bash
# The self-extractor against the installer most people use, and against the
# floor: the extraction benchmark's tree through the module built by mksfx
# (script "Overwrite=1"), through NSIS installers of the same files
# (Target amd64-unicode, SilentInstall silent, SetOverwrite on; zlib, and
# /SOLID zlib) and through floor_writer.exe, which only creates, writes, dates
# and closes the same files from memory. All silent under Wine into fresh
# folders, best of three. The module measured is build/bench64's: 64-bit
# (this machine cannot run the shipped 32-bit one), built with the shipped
# module's flags. Prints
#   BENCH sfx_vs_nsis ours=<s> peer=<s> ratio=<peer/ours>
#   BENCH sfx_vs_nsis_solid ours=<s> peer=<s> ratio=<peer/ours>
#   BENCH sfx_vs_floor ours=<s> peer=<s> ratio=<peer/ours>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/build/host/bench_data
archive=$data/many_files.zip
mksfx=$root/build/host/mksfx
module=$root/build/bench64/sfx/zipstub.exe
floor=$root/build/bench64/bench/floor_writer.exe
for f in "$archive" "$data/src" "$mksfx" "$module" "$floor"; do
  [ -e "$f" ] || { echo "bench: $f is missing (make bench builds it; the archive comes from extract_vs_peers.sh)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "bench: makensis is needed (tools/bootstrap installs nsis)" >&2; exit 1; }

work=$(mktemp -d "$root/build/host/bench_nsis.XXXXXX")
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$(readlink -f "$1" | sed 's#/#\\#g')"; }

printf 'Overwrite=1\r\n' > "$work/script.txt"
"$mksfx" -m "$module" -c "$work/script.txt" -o "$work/setup.exe" "$archive" >/dev/null

# The installers and the floor's input are made once per source tree.
for kind in zlib solid; do
  installer=$data/nsis_$kind.exe
  [ -f "$installer" ] && [ "$installer" -nt "$archive" ] && continue
  compressor="zlib"
  [ "$kind" = solid ] && compressor="/SOLID zlib"
  cat > "$work/$kind.nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompressor $compressor
Name "bench"
OutFile "$installer.tmp"
InstallDir "\$TEMP\\bench"
RequestExecutionLevel user
SilentInstall silent
SetOverwrite on
Section
  SetOutPath "\$INSTDIR"
  File /r "$data/src/*"
SectionEnd
EOF
  makensis -V1 "$work/$kind.nsi" >/dev/null
  mv "$installer.tmp" "$installer"
done
blob=$data/floor.blob
if [ ! -f "$blob" ] || [ "$archive" -nt "$blob" ]; then
  python3 "$root/bench/make_floor_blob.py" "$data/src" "$blob" >/dev/null
fi

. "$root/bench/measure.bash"
count() { find "$work/out" -type f | wc -l; }

t_ours=$(measure "$root/tools/wine" "$work/setup.exe" -s "-d$(win "$work")\\out")
n_ours=$(count)
# NSIS takes /D= last and unquoted.
t_nsis=$(measure "$root/tools/wine" "$data/nsis_zlib.exe" /S "/D=$(win "$work")\\out")
n_nsis=$(count)
t_solid=$(measure "$root/tools/wine" "$data/nsis_solid.exe" /S "/D=$(win "$work")\\out")
n_solid=$(count)
t_floor=$(measure "$root/tools/wine" "$floor" "$(win "$blob")" "$(win "$work")\\out")
n_floor=$(count)
echo "# files written under Wine: module $n_ours, NSIS $n_nsis, NSIS solid $n_solid, floor $n_floor"
ratio() { echo "scale=3; $1 / $2" | bc; }
printf 'BENCH sfx_vs_nsis ours=%.3f peer=%.3f ratio=%s\n' "$t_ours" "$t_nsis" "$(ratio "$t_nsis" "$t_ours")"
printf 'BENCH sfx_vs_nsis_solid ours=%.3f peer=%.3f ratio=%s\n' "$t_ours" "$t_solid" "$(ratio "$t_solid" "$t_ours")"
echo "# the module takes $(ratio "$t_ours" "$t_floor")x the floor's time"
printf 'BENCH sfx_vs_floor ours=%.3f peer=%.3f ratio=%s\n' "$t_ours" "$t_floor" "$(ratio "$t_floor" "$t_ours")"
