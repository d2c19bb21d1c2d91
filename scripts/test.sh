#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. With CI set, the
# tests that need the local S3 server fail instead of skipping without it.
#   scripts/test.sh          normal build in build/
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/ (clang)
#   scripts/test.sh tsan     ThreadSanitizer in build-tsan/
# Timeouts in the tests only catch hangs. BP_TEST_TIME_SCALE (a whole number,
# default 1) stretches them on a slow or busy machine; the sanitizer builds,
# which run several times slower, stretch them further.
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
  normal) dir=build; slower=1 ;;
  asan) dir=build-asan; slower=3 ;;
  tsan) dir=build-tsan; slower=5 ;;
  *) echo "unknown mode: $mode (normal, asan, tsan)" >&2; exit 2 ;;
esac
scale="${BP_TEST_TIME_SCALE:-1}"
case "$scale" in '' | *[!0-9]* | 0) scale=1 ;; esac
export BP_TEST_TIME_SCALE=$((scale * slower))

scripts/build.sh "$mode"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/tsan.supp"
ctest --test-dir "$dir" --output-on-failure -j2
