#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 19 and runs each one over its seed
# corpus for the given number of seconds (default 10). A crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-19 || echo /usr/lib/llvm-19/bin/llvm-symbolizer)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find build/fuzz/fuzz -maxdepth 1 -type f -executable -name '*_fuzz' -printf '%f\n' | sort)
fi
# Up to four targets at a time: each runs on one core, and four stay well
# inside the memory of a small machine at their 2 GB limit.
parallel=$(( $(nproc) / 2 )); [ "$parallel" -ge 1 ] || parallel=1; [ "$parallel" -le 4 ] || parallel=4
results=$(mktemp -d)
run_target() {
  local t=$1 corpus="fuzz/corpus/${1%_fuzz}" work
  # Every target has its seeds in fuzz/corpus/<name>/; a target without them would
  # run from nothing and find little in a short run.
  if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "fuzz $t: FAILED (no seed corpus in $corpus)" >"$results/$t.failed"; return
  fi
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/
  if "build/fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$work" >"$work.log" 2>&1; then
    echo "fuzz $t: ok (${seconds}s)" >"$results/$t.ok"
  else
    { echo "fuzz $t: FAILED"; tail -n 40 "$work.log"; } >"$results/$t.failed"
  fi
  rm -rf "$work" "$work.log"
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then wait -n; running=$((running-1)); fi
  run_target "$t" &
  running=$((running+1))
done
wait
passed=0; failed=0
for t in "${targets[@]}"; do
  if [ -f "$results/$t.ok" ]; then cat "$results/$t.ok"; passed=$((passed+1)); else cat "$results/$t.failed" 2>/dev/null || echo "fuzz $t: FAILED (no result)"; failed=$((failed+1)); fi
done
rm -rf "$results"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
