#!/usr/bin/env bash
# The test command: installs what is missing, then, from nothing,
#  1. checks the C++ sources against .clang-format,
#  2. builds what users build: the GCC release build with warnings as errors,
#     benchmarks included (built, not timed),
#  3. builds the sanitizer preset (clang, AddressSanitizer,
#     UndefinedBehaviorSanitizer, libFuzzer) and runs every test under CTest,
#     the terminal and fuzz tests included, with a throwaway PostgreSQL
#     cluster on a Unix socket for the server store's tests (stopped at the end),
#     after clang-tidy has checked every source (scripts/tidy.sh).
# Extra arguments go to ctest; VUR_SKIP_RELEASE=1 leaves step 2 out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

bash scripts/format.sh --check

if [ "${VUR_SKIP_RELEASE:-0}" != 1 ]; then
  cmake --preset ci-release
  cmake --build --preset ci-release
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake --preset sanitize
cmake --build --preset sanitize

bash scripts/tidy.sh

eval "$(bash scripts/pg_cluster.sh start)"
trap 'bash scripts/pg_cluster.sh stop "$VUR_PG_FOLDER"' EXIT
ctest --preset sanitize "$@"
