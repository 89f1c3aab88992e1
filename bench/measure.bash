# Sourced by the benchmark scripts (not run on its own: tools/bench runs *.sh).
# measure COMMAND...: the best wall time in seconds of three runs, each into
# a fresh, empty "$work/out".
measure() {
  local best=""
  for run in 1 2 3; do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    sync
    local start end t
    start=$(date +%s.%N)
    timeout 1200 "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
