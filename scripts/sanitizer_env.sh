# The sanitizer options every test run of the scripts uses, sourced by
# scripts/test.sh and scripts/stress.sh (from the repository's root). A value
# already in the environment is kept.
#
#   source scripts/sanitizer_env.sh
#   tsan_env   # before a ThreadSanitizer run

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Every report ends the test process with exit code 66 (a failure); the
# second stack of a lock-order report helps to find the other side.
# testing/tsan.supp names the reports that lie wholly inside libraries of others.
tsan_env() {
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=$PWD/testing/tsan.supp}
}
