#!/usr/bin/env bash
# Checks the header layout and the setting-handle names; builds the sanitizer
# configuration and runs every test; builds the
# ThreadSanitizer configuration and runs every test again under it (any race
# report fails the run); builds the lock-annotation check (clang,
# -Wthread-safety, build only); then runs each fuzz target over its seed
# corpus for a short while.
#
#   ZVK_SKIP_TSAN=1            leaves out the ThreadSanitizer run
#   ZVK_SKIP_THREAD_SAFETY=1   leaves out the lock-annotation build
#   ZVK_SKIP_FUZZ=1            leaves out the fuzz runs
#   ZVK_FUZZ_SECONDS=N         seconds per fuzz target (10)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$SECONDS
step() { echo "== $1 ($((SECONDS - start)) s so far)"; }

step "house rules: header layout and setting handles"
python3 scripts/header_layout.py check
python3 scripts/setting_handles.py check

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300

if [ "${ZVK_SKIP_TSAN:-0}" != "1" ]; then
  step "tests under ThreadSanitizer"
  # Every report ends the test process with exit code 66 (a failure); the
  # second stack of a lock-order report helps to find the other side.
  # testing/tsan.supp names the reports that lie wholly inside libraries of others.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=$PWD/testing/tsan.supp}
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600
fi

if [ "${ZVK_SKIP_THREAD_SAFETY:-0}" != "1" ]; then
  step "lock annotations (clang -Wthread-safety, build only)"
  cmake --preset thread-safety >/dev/null
  cmake --build --preset thread-safety -j "$jobs"
fi

if [ "${ZVK_SKIP_FUZZ:-0}" != "1" ]; then
  step "fuzz targets over their seed corpora"
  bash scripts/fuzz.sh "${ZVK_FUZZ_SECONDS:-10}"
fi
step "done"
