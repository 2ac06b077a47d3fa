#!/usr/bin/env bash
# Builds the unit tests with a sanitizer preset ("asan": AddressSanitizer and
# UndefinedBehaviorSanitizer; "tsan": ThreadSanitizer) and runs them; any
# report fails the run. Runs inside the caller's build lock: takes none.
#   run.sh SOURCE_DIR PRESET
set -euo pipefail
cd "$1"
preset=$2
cmake --preset "$preset" >/dev/null
# ThreadSanitizer is for the code that runs on several threads: the bridge,
# the worker pools, the call check and the services. The platform layer's
# tests are left to the other run: they run inside GLib, which is built
# without ThreadSanitizer, and its own locks read as false reports.
targets=()
tests=(-R '^unit_')
if [ "$preset" = tsan ]; then
  targets=(--target unit_host unit_notification unit_opener unit_permissions)
  tests=(-R '^unit_(host|notification|opener|permissions)$')
fi
cmake --build --preset "$preset" "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
ctest --preset "$preset" --timeout 300 "${tests[@]}"
