#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14 (installed when missing),
# in the build that scripts/test.sh asan also tests (build-asan/), and runs
# each for the given number of seconds (default 30).
#   scripts/fuzz.sh                 every target, 30 s each
#   scripts/fuzz.sh 600             every target, 10 minutes each
#   scripts/fuzz.sh 3600 template   only the named targets (flags config csv
#                                   images template body text tags sitemap manifest)
# FUZZ_JOBS (default 2) targets run at the same time.
# The seeds in fuzz/corpus/<target>/ are read, never written; what a run finds
# is kept in build-fuzz/corpus/<target>/ for the next run. An input that
# crashes or breaks a check is saved as build-fuzz/crashes/<target>-crash-*;
# replay it with build-asan/fuzz/<target>_fuzz <file>. Exits 1 when any
# target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2; exit 2 ;;
esac
jobs="${FUZZ_JOBS:-2}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cc; do
    targets+=("$(basename "$src" _fuzz.cc)")
  done
fi
for t in "${targets[@]}"; do
  if [ ! -f "fuzz/${t}_fuzz.cc" ]; then
    echo "no fuzz target named $t" >&2
    exit 2
  fi
done

# The corpus and crashes of the runs live beside the build, in build-fuzz/.
scripts/build.sh asan "${targets[@]/%/_fuzz}"
bin=build-asan/fuzz
dir=build-fuzz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/crashes"

# Runs one target; its output goes to $dir/<target>.log, its outcome to
# $dir/<target>.status.
run_target() {
  local t="$1"
  mkdir -p "$dir/corpus/$t" "fuzz/corpus/$t"
  # New inputs go to the first folder; the committed seeds are only read.
  if "$bin/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
      "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/$t.log" 2>&1; then
    echo ok >"$dir/$t.status"
  else
    echo failed >"$dir/$t.status"
  fi
}

echo "Fuzzing ${targets[*]}: ${seconds} s each, ${jobs} at a time"
running=0
for t in "${targets[@]}"; do
  rm -f "$dir/$t.status"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$dir/$t.status" 2>/dev/null)" = ok ]; then
    echo "== $t: $(grep -E '^stat::number_of_executed_units' "$dir/$t.log" | awk '{print $2}') runs"
  else
    echo "== $t FAILED:"
    tail -n 40 "$dir/$t.log"
    echo "!! $t: the input is in $dir/crashes/ (full log: $dir/$t.log)"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "All fuzz targets ran ${seconds} s without a failure."
