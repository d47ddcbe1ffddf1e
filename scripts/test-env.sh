# shellcheck shell=bash
# The sanitizers' settings every test run uses: sourced by scripts/test.sh and
# scripts/stress-tests.sh, so that a stress run fails where the test command would.
# A value already set in the environment wins.
# A freed block stays poisoned, so that a use after free is caught, until 32 MB more have
# been freed, not the sanitizer's 256 MB: every test process then touches far fewer fresh
# pages, the dearest work on the virtual machines measured (a tenth less processor time).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp}
export LSAN_OPTIONS
