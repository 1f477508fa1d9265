#!/usr/bin/env bash
# Builds the sanitizer configuration and runs every test, then runs each fuzz
# target over its seed corpus for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 300

if [ "${ZVK_SKIP_FUZZ:-0}" != "1" ]; then
  bash scripts/fuzz.sh "${ZVK_FUZZ_SECONDS:-10}"
fi
