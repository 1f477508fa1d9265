#!/usr/bin/env bash
# Checks the header layout and the setting-handle names; builds the sanitizer
# configuration and runs every test; builds the
# ThreadSanitizer configuration and runs every test again under it (any race
# report fails the run); builds the clang configuration, which checks the
# lock annotations of every source (-Wthread-safety) and links the fuzz
# targets; then runs each fuzz target over its seed corpus for a short while.
#
#   ZVK_SKIP_TSAN=1            leaves out the ThreadSanitizer run
#   ZVK_SKIP_FUZZ=1            leaves out the fuzz runs (the clang build still
#                              checks the lock annotations)
#   ZVK_SKIP_THREAD_SAFETY=1   with ZVK_SKIP_FUZZ=1: leaves out the clang build
#   ZVK_FUZZ_SECONDS=N         seconds per fuzz target (10)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
source scripts/sanitizer_env.sh
start=$SECONDS
step() { echo "== $1 ($((SECONDS - start)) s so far)"; }
# Runs a command as one timed part of a stage; every part's time is printed
# when it ends and again, all together, when the script ends (also after a
# failure), so a slow build or test run shows.
times=()
timed() {
  local label=$1 t0=$SECONDS
  shift
  "$@"
  times+=("$(printf '%-44s %5d s' "$label" $((SECONDS - t0)))")
  echo "-- $label: $((SECONDS - t0)) s"
}
summary() {
  [ ${#times[@]} -gt 0 ] || return 0
  echo "== time per part"
  printf '   %s\n' "${times[@]}"
  echo "   total: $((SECONDS - start)) s"
}
trap summary EXIT

step "house rules: header layout and setting handles"
python3 scripts/header_layout.py check
python3 scripts/setting_handles.py check

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset test >/dev/null
timed "ASan+UBSan build" cmake --build --preset test -j "$jobs"
timed "ASan+UBSan tests" ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300

if [ "${ZVK_SKIP_TSAN:-0}" != "1" ]; then
  step "tests under ThreadSanitizer"
  tsan_env
  cmake --preset tsan >/dev/null
  timed "ThreadSanitizer build" cmake --build --preset tsan -j "$jobs"
  timed "ThreadSanitizer tests" ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600
fi

# One clang build serves the lock annotations and the fuzz targets: it
# compiles every source with -Wthread-safety (the tests' sources for the
# analysis only) and links the fuzz targets.
if [ "${ZVK_SKIP_THREAD_SAFETY:-0}" != "1" ] || [ "${ZVK_SKIP_FUZZ:-0}" != "1" ]; then
  step "clang build: lock annotations (-Wthread-safety) and fuzz targets"
  cmake --preset fuzz >/dev/null
  timed "clang build (lock annotations, fuzz targets)" cmake --build --preset fuzz -j "$jobs"
fi
if [ "${ZVK_SKIP_FUZZ:-0}" != "1" ]; then
  step "fuzz targets over their seed corpora"
  timed "fuzz runs" bash scripts/fuzz.sh "${ZVK_FUZZ_SECONDS:-10}"
fi
step "done"
