#!/usr/bin/env bash
# clang-tidy over every C++ source with the checks of .clang-tidy (which says
# which and why); any finding fails. Reads the compilation databases of the
# sanitize build (everything but the benchmarks) and of the ci-release build
# (the benchmarks), so both must be configured first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14) ||
  { echo "tidy: run-clang-tidy not found (Debian package clang-tidy)" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run() {  # compilation database, file pattern
  "$tidy" -p "$1" -j "$(nproc)" -quiet \
    -extra-arg=-Wno-unknown-warning-option "$root/$2" >"$log" 2>&1 || status=1
  # Keep the findings and their context, not the progress lines.
  grep -v -E '^(clang-tidy|clang-apply-replacements|[0-9]+ warnings? generated|Suppressed [0-9]+ warnings|Use -header-filter)' "$log" || true
}
run build/sanitize '(apps|browse|core|format|forms|fuzz|input|platform|recman|records|report|screen|tests)/'
[ -f build/ci-release/compile_commands.json ] && run build/ci-release 'bench/'
if [ "$status" -ne 0 ]; then
  echo "tidy: clang-tidy found the faults above" >&2
  exit 1
fi
echo "tidy: clean"
