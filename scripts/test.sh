#!/usr/bin/env bash
# The test command: installs what is missing, builds from nothing with the
# sanitizer preset (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# and runs every test, the terminal and fuzz tests included.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize "$@"
