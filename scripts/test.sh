#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. With CI set, the
# tests that need the local S3 server fail instead of skipping without it.
#   scripts/test.sh          normal build in build/
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan     ThreadSanitizer in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
# node and npm run s3rver, the local S3 server of the deploy tests; the test
# of the README's local S3 example also needs python3 and pgrep; the shard
# tests run a one-node Slurm cluster (munge, slurm-wlm) and GNU parallel.
scripts/setup.sh node:nodejs npm:npm python3:python3 pgrep:procps munged:munge \
  slurmctld:slurm-wlm parallel:parallel
tests/s3rver/install.sh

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
