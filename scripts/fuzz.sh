#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14 (installed when missing)
# and runs each for the given number of seconds (default 30).
#   scripts/fuzz.sh                 every target, 30 s each
#   scripts/fuzz.sh 600             every target, 10 minutes each
#   scripts/fuzz.sh 3600 template   only the named targets (flags config csv
#                                   images template body text)
# The seeds in fuzz/corpus/<target>/ are read, never written; what a run finds
# is kept in build-fuzz/corpus/<target>/ for the next run. An input that
# crashes or breaks a check is saved as build-fuzz/crashes/<target>-crash-*;
# replay it with build-fuzz/fuzz/<target>_fuzz <file>. Exits 1 when any
# target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

seconds="${1:-30}"
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2; exit 2 ;;
esac

packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq </dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DBP_FUZZ=ON \
  -DBP_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j2

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cc; do
    name="$(basename "$src" _fuzz.cc)"
    targets+=("$name")
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/crashes"
failed=()
for t in "${targets[@]}"; do
  bin="$dir/fuzz/${t}_fuzz"
  if [ ! -x "$bin" ]; then
    echo "no fuzz target named $t" >&2
    failed+=("$t")
    continue
  fi
  mkdir -p "$dir/corpus/$t" "fuzz/corpus/$t"
  echo "== $t: ${seconds} s"
  # New inputs go to the first folder; the committed seeds are only read.
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
      "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/$t.log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$dir/$t.log" | tr '\n' ' '
    echo
  else
    tail -n 40 "$dir/$t.log"
    echo "!! $t failed; the input is in $dir/crashes/ (full log: $dir/$t.log)"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "All fuzz targets ran ${seconds} s without a failure."
