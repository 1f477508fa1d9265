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
passed=0; failed=0
for t in "${targets[@]}"; do
  corpus="fuzz/corpus/${t%_fuzz}"
  # Every target has its seeds in fuzz/corpus/<name>/; a target without them would
  # run from nothing and find little in a short run.
  if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "fuzz $t: FAILED (no seed corpus in $corpus)"; failed=$((failed+1)); continue
  fi
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/
  if "build/fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$work" >"$work.log" 2>&1; then
    echo "fuzz $t: ok (${seconds}s)"; passed=$((passed+1))
  else
    echo "fuzz $t: FAILED"; tail -n 40 "$work.log"; failed=$((failed+1))
  fi
  rm -rf "$work" "$work.log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
