#!/usr/bin/env bash
# Whole-run benchmark against a general static site generator: Hugo (the
# Debian package, installed when missing) builds the same articles into the
# same sections, with pages of the same style, related lists, previous and
# next links and a sitemap (bench/hugo_site.py), beside full exports by
# the tool with 1 and 2 workers, in interleaved rounds on a generated
# corpus. Both use every processor the machine gives them (Hugo all of
# them, the tool its workers, a writer beside each and its stream). Prints
# the medians and how many times faster the tool is.
#
#   bench/run_hugo_compare.sh
#   BASE_TOOL=old/bucketpress bench/run_hugo_compare.sh
# Settings (environment): ARTICLES (20000), SITES (4), ROUNDS (3; a Hugo
# run takes seconds), BENCH_DIR, BUILD_DIR (build-bench), TOOL, BASE_TOOL
# (an older binary timed in the same rounds), KEEP=1 (see corpus_lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS="${ROUNDS:-3}"
source bench/corpus_lib.sh

scripts/setup.sh hugo:hugo >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bucketpress -j2 >/dev/null

project="$work/project"
prepare_corpus "$work" "$articles" "$sites"
rm -rf "$work/hugo"
python3 bench/hugo_site.py "$project" "$work/hugo/site"

# Seconds of the command after $1 (a folder to empty first).
timed() {
  rm -rf "$1"
  shift
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}
tool() { (cd "$project" && "./$1" -workers "$2"); }

runs=3
[ -z "${BASE_TOOL:-}" ] || runs=5
for round in $(seq "$rounds"); do
  time_run tool1 timed "$project/export" tool bucketpress 1
  time_run tool2 timed "$project/export" tool bucketpress 2
  if [ -n "${BASE_TOOL:-}" ]; then
    time_run base1 timed "$project/export" tool bucketpress-base 1
    time_run base2 timed "$project/export" tool bucketpress-base 2
  fi
  time_run hugo timed "$work/hugo/out" hugo --quiet -s "$work/hugo/site" -d "$work/hugo/out"
  echo "round $round: $(tail -n "$runs" "$work/times" | tr '\n' ' ')" >&2
done
files=$(find "$work/hugo/out" -type f | wc -l)
rm -rf "$project/export" "$work/hugo/out"

awk -v n="$articles" -v sites="$sites" -v rounds="$rounds" -v files="$files" \
  -v t1="$(median tool1)" -v t2="$(median tool2)" -v h="$(median hugo)" \
  -v p1="$(paired_median hugo tool1)" -v p2="$(paired_median hugo tool2)" '
BEGIN {
  printf "Corpus : %d articles, %d sites; medians of %d rounds; Hugo wrote %d files\n",
    n, sites, rounds, files
  printf "tool, 1 worker : %7.3f s\n", t1
  printf "tool, 2 workers: %7.3f s\n", t2
  printf "hugo           : %7.3f s\n", h
  printf "tool faster than hugo: %.1fx (1 worker), %.1fx (2 workers); per round: %.1fx, %.1fx\n",
    h / t1, h / t2, p1, p2
}'
if [ -n "${BASE_TOOL:-}" ]; then
  awk -v s1="$(median base1)" -v s2="$(median base2)" -v h="$(median hugo)" \
    -v p1="$(paired_median hugo base1)" -v p2="$(paired_median hugo base2)" '
  BEGIN {
    printf "base, 1 worker : %7.3f s\n", s1
    printf "base, 2 workers: %7.3f s\n", s2
    printf "base faster than hugo: %.1fx (1 worker), %.1fx (2 workers); per round: %.1fx, %.1fx\n",
      h / s1, h / s2, p1, p2
  }'
fi
