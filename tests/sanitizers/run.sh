#!/usr/bin/env bash
# Builds the unit tests with a sanitizer preset ("asan": AddressSanitizer and
# UndefinedBehaviorSanitizer; "tsan": ThreadSanitizer) and runs them; any
# report fails the run. Runs inside the caller's build lock: takes none.
#   run.sh SOURCE_DIR PRESET
set -euo pipefail
cd "$1"
preset=$2
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$1/tests/sanitizers/tsan.supp"
ctest --preset "$preset"
