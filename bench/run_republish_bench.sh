#!/usr/bin/env bash
# Whole-run benchmark of publishing again: a full export into an empty
# export folder against a re-export of the same data over the folder that
# export left (every page unchanged), with 1 and 2 workers, in interleaved
# rounds on a generated corpus whose related lists are seeded. Prints the
# medians, the ratio of the two, and from strace what the no-change run
# asks of the system: files opened for writing (pages must be none) and
# system calls per page, beside the full export's.
#
#   bench/run_republish_bench.sh
#   SCALE_ARTICLES=200000 bench/run_republish_bench.sh
# Settings (environment): ARTICLES (20000), SITES (4), ROUNDS (5), BENCH_DIR
# (a new temporary folder; an existing corpus there is reused), BUILD_DIR
# (build-bench), TOOL (a bucketpress binary to time instead of a fresh
# build), SCALE_ARTICLES (none) and SCALE_SITES (as many sites of the same
# size as the main corpus has) for a second, larger corpus timed the same
# way, KEEP=1 to keep BENCH_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/corpus_lib.sh

scripts/setup.sh python3:python3 strace
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bucketpress -j2 >/dev/null

# One export of the corpus in $1 with $2 workers; with $3 = full, into an
# empty export folder. Prints its wall seconds.
run_tool() {
  local dir="$1"
  if [ "$3" = full ]; then rm -rf "$dir/project/export"; fi
  sync
  local start end
  start=$(date +%s.%N)
  (cd "$dir/project" && ./bucketpress -workers "$2" >"$dir/out.$3.$2" 2>"$dir/err.$3.$2")
  end=$(date +%s.%N)
  if grep -q "Warning" "$dir/out.$3.$2"; then
    echo "The $3 export with $2 workers printed warnings:" >&2
    grep "Warning" "$dir/out.$3.$2" | head >&2
  fi
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}

corpora=("$work")
corpus_key() { if [ "$1" = "$work" ]; then echo main; else echo scale; fi; }
prepare_corpus "$work" "$articles" "$sites"
if [ -n "$scale_articles" ]; then
  prepare_corpus "$work/scale" "$scale_articles" "$scale_sites"
  corpora+=("$work/scale")
fi

for round in $(seq "$rounds"); do
  for dir in "${corpora[@]}"; do
    key=$(corpus_key "$dir")
    for w in 1 2; do
      time_run "$key.full.$w" run_tool "$dir" "$w" full
      time_run "$key.again.$w" run_tool "$dir" "$w" again
      if ! grep -q " 0 written, " "$dir/err.again.$w"; then
        echo "the re-export wrote pages:" >&2
        cat "$dir/err.again.$w" >&2
      fi
    done
    # The larger corpus's files go before the next one's runs: their dirty
    # pages would count against the page cache's limits.
    if [ "${#corpora[@]}" -gt 1 ]; then rm -rf "$dir/project/export"; fi
  done
  echo "round $round: $(tail -$((4 * ${#corpora[@]})) "$work/times" | tr '\n' ' ')" >&2
done

for dir in "${corpora[@]}"; do
  key=$(corpus_key "$dir")
  project="$dir/project"
  # One full export and one no-change re-export under strace.
  rm -rf "$project/export"
  (cd "$project" && strace -f -qq -c -o "$dir/strace.full" ./bucketpress -workers 2 >/dev/null 2>&1)
  (cd "$project" && strace -f -qq -c -o "$dir/strace.again" ./bucketpress -workers 2 >/dev/null 2>&1)
  (cd "$project" && strace -f -qq -e trace=openat,open,creat -o "$dir/opens.again" \
    ./bucketpress -workers 2 >/dev/null 2>&1)
  pages=$(find "$project/export" -name '*.html' ! -name index.html | wc -l)
  written=$(grep -E '\.html", O_(WRONLY|RDWR)|creat\(".*\.html"' "$dir/opens.again" | grep -vc 'index\.html' || true)
  for_writing=$(grep -cE 'O_(WRONLY|RDWR)' "$dir/opens.again" || true)
  calls() { awk '$NF == "total" {print $4}' "$1"; }
  bytes=$(du -sb "$project/export" | cut -f1)
  awk -v n="$key" -v pages="$pages" -v mb="$bytes" -v rounds="$rounds" \
    -v f1="$(median "$key.full.1")" -v a1="$(median "$key.again.1")" \
    -v f2="$(median "$key.full.2")" -v a2="$(median "$key.again.2")" \
    -v cf="$(calls "$dir/strace.full")" -v ca="$(calls "$dir/strace.again")" \
    -v pw="$written" -v fw="$for_writing" '
  BEGIN {
    printf "Corpus %s: %d pages, %.1f MB; medians of %d rounds\n", n, pages, mb / 1e6, rounds
    printf "  1 worker : full %6.3f s, no change %6.3f s: %.2fx faster\n", f1, a1, f1 / a1
    printf "  2 workers: full %6.3f s, no change %6.3f s: %.2fx faster\n", f2, a2, f2 / a2
    printf "  system calls (2 workers): full %d (%.1f a page), no change %d (%.1f a page)\n",
      cf, cf / pages, ca, ca / pages
    printf "  no-change run: %d pages opened for writing, %d files opened for writing in all\n", pw, fw
  }'
done
