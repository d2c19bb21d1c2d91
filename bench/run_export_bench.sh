#!/usr/bin/env bash
# Whole-run benchmark of a sequential export: generates a corpus (20,000
# articles, 4 sites by default), times the tool exporting it, then times a
# baseline that creates and writes the same number of files of the same sizes
# with plain open/write/close. Prints files per second of both, their ratio,
# and the tool's peak memory next to the size of one chunk and of the queue.
#
#   bench/run_export_bench.sh
# Settings (environment): ARTICLES (20000), SITES (4), BENCH_DIR (a new
# temporary folder; an existing corpus there is reused), BUILD_DIR
# (build-bench), KEEP=1 to keep BENCH_DIR afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

articles="${ARTICLES:-20000}"
sites="${SITES:-4}"
build="${BUILD_DIR:-build-bench}"
work="${BENCH_DIR:-$(mktemp -d)}"
if [ -z "${BENCH_DIR:-}" ] && [ -z "${KEEP:-}" ]; then trap 'rm -rf "$work"' EXIT; fi

if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time for the peak memory: apt-get install time" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bucketpress -j2 >/dev/null
g++ -O2 -std=c++20 bench/write_baseline.cc -o "$build/write_baseline"

project="$work/project"
if [ ! -f "$project/data/posts.db" ]; then
  echo "Generating $articles articles for $sites sites in $project ..."
  python3 bench/make_corpus.py "$project" --articles "$articles" --sites "$sites"
fi
cp "$build/bucketpress" "$project/bucketpress"

# Elapsed wall-clock seconds and peak resident kilobytes from `time -v`.
wall_seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$1"
}
peak_kb() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }

rm -rf "$project/export"
sync
(cd "$project" && /usr/bin/time -v ./bucketpress >"$work/export.out" 2>"$work/export.time")
if grep -q "Warning" "$work/export.out"; then
  echo "The export printed warnings:" >&2
  grep "Warning" "$work/export.out" | head >&2
fi
find "$project/export" -type f -printf '%P %s\n' | awk '{split($1, p, "/"); print p[1], $2}' \
  >"$work/sizes.txt"
files=$(wc -l <"$work/sizes.txt")
bytes=$(awk '{s += $2} END {print s}' "$work/sizes.txt")
rm -rf "$project/export"
sync

rm -rf "$work/baseline"
/usr/bin/time -v "$build/write_baseline" "$work/baseline" <"$work/sizes.txt" \
  >"$work/baseline.out" 2>"$work/baseline.time"
rm -rf "$work/baseline"

# Bytes of one chunk (the articles of the first site) and of a full queue,
# counted as the text the tool holds for them.
read -r chunk queue < <(python3 - "$project" <<'EOF'
import json, sqlite3, sys
project = sys.argv[1]
config = json.load(open(project + "/config.json"))
db = sqlite3.connect(project + "/data/posts.db")
size = ("length(CAST(keyword AS BLOB)) + length(CAST(slug AS BLOB)) + length(CAST(images AS BLOB))"
        " + ifnull(length(CAST(ai_title AS BLOB)), 0) + length(CAST(ai_content AS BLOB))"
        " + length(CAST(created_at AS BLOB))")
def total(n):
    return db.execute("SELECT sum(s) FROM (SELECT %s AS s FROM posts ORDER BY id LIMIT ?)" % size,
                      (n,)).fetchone()[0]
print(total(config["split_size"]), total(config["memory"]["batch_size"]))
EOF
)

export_s=$(wall_seconds "$work/export.time")
baseline_s=$(wall_seconds "$work/baseline.time")
export_kb=$(peak_kb "$work/export.time")
awk -v f="$files" -v b="$bytes" -v e="$export_s" -v s="$baseline_s" -v kb="$export_kb" \
  -v chunk="$chunk" -v queue="$queue" -v n="$articles" -v sites="$sites" 'BEGIN {
  printf "Corpus            : %d articles, %d sites; %d files, %.1f MB written\n", n, sites, f, b / 1e6
  printf "Export            : %.2f s, %.0f files/s\n", e, f / e
  printf "Baseline          : %.2f s, %.0f files/s (open/write/close only)\n", s, f / s
  printf "Export / baseline : %.2f of the baseline speed\n", s / e
  printf "Peak memory       : %.1f MB (one chunk %.1f MB, queue %.1f MB; bound 2 x chunk + queue = %.1f MB)\n",
    kb / 1024, chunk / 1048576, queue / 1048576, (2 * chunk + queue) / 1048576
}'
