#!/usr/bin/env bash
# Sequential against parallel export of one chunk: generates 5,000 articles
# for one site and times the tool with -workers 1 and -workers 2 in the same
# run, three times each, reporting the best wall time of each and the speed-up.
#
#   bench/run_parallel_bench.sh
# Settings (environment): ARTICLES (5000), BUILD_DIR (build-bench), KEEP=1 to
# keep the generated project.
set -euo pipefail
cd "$(dirname "$0")/.."

articles="${ARTICLES:-5000}"
build="${BUILD_DIR:-build-bench}"
work="$(mktemp -d)"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bucketpress -j2 >/dev/null

project="$work/project"
python3 bench/make_corpus.py "$project" --articles "$articles" --sites 1 >/dev/null
cp "$build/bucketpress" "$project/bucketpress"

# Best of three wall times, in seconds, of one export with $1 workers.
best_of_three() {
  local best=""
  for _ in 1 2 3; do
    rm -rf "$project/export"
    local start end
    start=$(date +%s.%N)
    (cd "$project" && ./bucketpress -split-size "$articles" -workers "$1" >"$work/out.$1")
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-}" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$best"
}

one=$(best_of_three 1)
two=$(best_of_three 2)
grep -q "Parallel mode: 2 workers" "$work/out.2" || { echo "the 2-worker run was not parallel" >&2; exit 1; }
awk -v n="$articles" -v a="$one" -v b="$two" 'BEGIN {
  printf "1 worker : %.3f s  (%.0f pages/s)\n", a, n / a
  printf "2 workers: %.3f s  (%.0f pages/s)\n", b, n / b
  printf "speed-up : %.2fx\n", a / b
}'
