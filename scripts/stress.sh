#!/usr/bin/env bash
# Runs the whole ASan+UBSan suite (with `tsan`: the ThreadSanitizer suite)
# N times with `ctest -j` twice the cores beside a CPU load of twice the
# cores (stress-ng, or busy shell loops without it), so that a test which
# waits for a moment instead of an event shows. Builds first when needed.
# At the end it lists every test that failed in any run, with how often,
# and the load average seen; it fails when any test failed. Each run's ctest
# output stays in build/<preset>/stress/run<i>.log.
#
#   scripts/stress.sh 5
#   scripts/stress.sh 3 tsan
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer_env.sh
runs=${1:?usage: scripts/stress.sh N [tsan]}
preset=test timeout=300
if [ "${2:-}" = "tsan" ]; then
  preset=tsan timeout=600
  tsan_env
fi
cores=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$cores"

work=build/$preset/stress
rm -rf "$work"
mkdir -p "$work"
pids=()
stop() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM

if command -v stress-ng >/dev/null; then
  stress-ng --cpu $((2 * cores)) --quiet &
  pids+=($!)
else
  for _ in $(seq $((2 * cores))); do
    (while :; do :; done) &
    pids+=($!)
  done
fi
# The one-minute load average every 10 s.
(while :; do cut -d' ' -f1 /proc/loadavg; sleep 10; done) >"$work/load" &
pids+=($!)

for run in $(seq "$runs"); do
  echo "== run $run of $runs (build/$preset, ctest -j $((2 * cores)))"
  ctest --test-dir "build/$preset" --output-on-failure -j $((2 * cores)) --timeout "$timeout" \
    >"$work/run$run.log" 2>&1 || true
  # ctest's summary lists each failed test as "<number> - <name> (<why>)".
  sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]\+ - \(.*\) ([^)]*)$/\1/p' \
    "$work/run$run.log" | tee -a "$work/failed"
  grep -E '^[0-9]+% tests passed|^Total Test time' "$work/run$run.log" || true
done

echo "== load average (1 min) during the runs: $(sort -n "$work/load" | sed -n '1p;$p' | paste -sd- -)" \
  "on $cores cores"
if [ -s "$work/failed" ]; then
  echo "== tests that failed (runs failed, of $runs; output in $work/):"
  sort "$work/failed" | uniq -c | sort -rn
  exit 1
fi
echo "== no test failed in $runs runs"
