#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh          normal build in build/
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan     ThreadSanitizer in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

mode="${1:-normal}"
case "$mode" in
  normal) dir=build; sanitize="" ;;
  asan) dir=build-asan; sanitize="address,undefined" ;;
  tsan) dir=build-tsan; sanitize="thread" ;;
  *) echo "unknown mode: $mode (normal, asan, tsan)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DBP_SANITIZE="$sanitize" -DBP_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j2
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1"
ctest --test-dir "$dir" --output-on-failure -j2
