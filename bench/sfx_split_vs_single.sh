#!/usr/bin/env bash
# A split self-extractor must read as fast as a single file: the same folder
# (60 MB: incompressible data stored, text deflated) built by mksfx once as
# one setup.exe and once with --split 10m (setup.exe + setup.z01 ...), each
# run silently (-s) under Wine into a fresh folder, best of five, taking turns. Prints
#   BENCH sfx_split_vs_single ours=<s split> peer=<s single> ratio=<peer/ours>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mksfx=$root/build/host/mksfx
module=$root/build/bench64/sfx/zipstub.exe
for f in "$mksfx" "$module"; do
  [ -e "$f" ] || { echo "bench: $f is missing (make bench builds it)" >&2; exit 1; }
done

work=$(mktemp -d "$root/build/host/bench_split.XXXXXX")
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$(readlink -f "$1" | sed 's#/#\\#g')"; }
python3 - "$work/src" <<'PY'
import os, random, sys
src = sys.argv[1]
rng = random.Random("sfx_split_vs_single")
os.makedirs(os.path.join(src, "data"))
for i in range(4):
    with open(os.path.join(src, "data", "blob%d.bin" % i), "wb") as f:
        f.write(rng.randbytes(10_000_000))
words = [b"volume", b"split", b"archive", b"module", b"setup", b"\r\n"]
for i in range(4):
    with open(os.path.join(src, "text%d.txt" % i), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(700_000))[:5_000_000])
PY
mkdir "$work/single" "$work/split"
"$mksfx" -m "$module" -o "$work/single/setup.exe" "$work/src" >/dev/null
"$mksfx" -m "$module" --split 10m -o "$work/split/setup.exe" "$work/src" >/dev/null
volumes=$(ls "$work/split" | grep -c '\.z[0-9]*$' || true)
[ "$volumes" -ge 3 ] || { echo "bench: the split set has $volumes volumes, expected 3 or more" >&2; exit 1; }

# One run into a fresh folder; prints its seconds.
run_once() {
  rm -rf "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  "$root/tools/wine" "$1" -s "-d$(win "$work")\\out" >/dev/null 2>&1 || { echo "bench: $1 failed" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
best() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# Best of five each, the two taking turns so that both see the same machine.
t_split="" t_single=""
for run in 1 2 3 4 5; do
  t=$(run_once "$work/split/setup.exe")
  [ "$run" -gt 1 ] || diff -r "$work/src" "$work/out" >/dev/null ||
    { echo "bench: the split set did not extract exactly" >&2; exit 1; }
  t_split=$(best "$t_split" "$t")
  t_single=$(best "$t_single" "$(run_once "$work/single/setup.exe")")
done
echo "# $volumes volumes of 10 MB beside the module"
printf 'BENCH sfx_split_vs_single ours=%.3f peer=%.3f ratio=%s\n' "$t_split" "$t_single" \
  "$(echo "scale=3; $t_single / $t_split" | bc)"
