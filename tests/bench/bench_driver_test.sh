#!/usr/bin/env bash
# tools/bench refuses to give a shorter report: a tree whose benchmark peers
# were missing when it was configured, or that never recorded them, is an
# error, and no benchmark runs.
#   bench_driver_test.sh TOOLS_BENCH
set -u
bench=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bench"
cat >"$tmp/bench/bench_fake" <<'SCRIPT'
#!/bin/sh
touch "$(dirname "$0")/ran"
echo "BENCH fake ours=1.0 peer=1.0 ratio=1.00"
SCRIPT
chmod +x "$tmp/bench/bench_fake"

failed=0
expect_refusal() {
  local label=$1 reason=$2 out status
  rm -f "$tmp/bench/ran"
  out=$(ZVX_BENCH_TREE=$tmp "$bench" 2>&1)
  status=$?
  if [ "$status" -eq 0 ]; then
    echo "FAIL ($label): exit code 0; output: $out"
    failed=1
  fi
  case "$out" in
    *"$reason"*) ;;
    *) echo "FAIL ($label): the output does not name \"$reason\": $out"; failed=1 ;;
  esac
  if [ -e "$tmp/bench/ran" ]; then
    echo "FAIL ($label): a benchmark ran"
    failed=1
  fi
}

expect_refusal "peers never recorded" "missing_peers.txt"
printf 'bench_inflate: zlib and libdeflate (zlib1g-dev, libdeflate-dev)\n' >"$tmp/bench/missing_peers.txt"
expect_refusal "libdeflate missing" "libdeflate"
[ "$failed" -eq 0 ] && echo "bench driver: both refusals seen"
exit "$failed"
