#!/usr/bin/env bash
# Whole-run benchmark of the export against the bare write of the same files.
# Generates a corpus (20,000 articles in 4 sites by default), exports it once
# to learn which files the tool writes, then times, in interleaved rounds:
# the tool with 1 worker, the tool with 2 workers, and a bare writer that
# writes exactly those files (same paths, same sizes; open, write, close)
# with 1 and with 2 threads. Prints the median of each, pages per second,
# the ratios, and the tool's peak memory next to the size of one chunk and
# of the queue. With SCALE_ARTICLES, every round also exports a second,
# larger corpus (same chunk size, more sites) and writes its files bare, and
# the pages per second of both sizes are compared, the tool's beside the
# bare writer's: what the larger run loses that the bare write loses too is
# the machine's (the kernel writing back gigabytes), not the tool's.
#
#   bench/run_export_bench.sh
#   SCALE_ARTICLES=200000 bench/run_export_bench.sh
# Settings (environment): ARTICLES (20000), SITES (4), ROUNDS (5), BENCH_DIR
# (a new temporary folder; an existing corpus there is reused), BUILD_DIR
# (build-bench), TOOL (a bucketpress binary to time instead of a fresh build),
# BASE_TOOL (an older binary timed in the same rounds, interleaved with the
# tool, for a before/after table that the host's drift does not skew),
# SCALE_ARTICLES (none) and SCALE_SITES (as many sites of the same size as
# the main corpus has) for the larger corpus, kept in BENCH_DIR/scale,
# KEEP=1 to keep BENCH_DIR, PIN_CPU (none) to run every 1-worker and
# 1-thread run on that CPU alone (taskset).
#
# PIN_CPU is for hosts whose CPUs do not run at the same speed, such as a
# virtual machine whose second vCPU shares its core with a busy neighbour:
# every chunk's export runs on a thread of its own, and the chunk takes as
# long as the CPU it lands on makes it, so that a 1-worker time depends on
# where the scheduler put four threads. Pinned, the stream and the export
# share the one CPU, and the time is the run's whole work on a CPU that
# every binary gets alike. Compare the two modes' figures, not one with
# the other.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/corpus_lib.sh
pin_cpu="${PIN_CPU:-}"

# Runs the command after $1 (a worker or thread count) on CPU PIN_CPU alone
# when the count is 1 and PIN_CPU is set, as it is otherwise.
maybe_pinned() {
  local count="$1"
  shift
  if [ "$count" = 1 ] && [ -n "$pin_cpu" ]; then
    taskset -c "$pin_cpu" "$@"
  else
    "$@"
  fi
}

if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time for the peak memory: apt-get install time" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bucketpress -j2 >/dev/null
g++ -O2 -std=c++20 -pthread bench/write_baseline.cc -o "$build/write_baseline"

# One export of the corpus in $1 with $2 workers by the binary $3
# (bucketpress by default); prints its wall seconds. The export folder is
# removed first, so every run creates every file.
run_tool() {
  local dir="$1" binary="${3:-bucketpress}"
  rm -rf "$dir/project/export"
  sync
  local start end
  start=$(date +%s.%N)
  (cd "$dir/project" && maybe_pinned "$2" /usr/bin/time -f "%M" -o "$dir/time.$binary.$2" \
    "./$binary" -workers "$2" >"$dir/out.$2")
  end=$(date +%s.%N)
  if grep -q "Warning" "$dir/out.$2"; then
    echo "The export of $binary with $2 workers printed warnings:" >&2
    grep "Warning" "$dir/out.$2" | head >&2
  fi
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}

# The bare write of the files the tool wrote in corpus $1 with $2 threads;
# prints its seconds.
run_baseline() {
  rm -rf "$1/baseline"
  sync
  maybe_pinned "$2" "$build/write_baseline" "$1/baseline" "$2" <"$1/files.txt" | awk '{print $2}'
}

# Exports corpus $1 once to list the files the tool writes, with their sizes.
list_files() {
  run_tool "$1" 1 >/dev/null
  (cd "$1/project/export" && find . -type f -printf '%P %s\n') >"$1/files.txt"
}

project="$work/project"
prepare_corpus "$work" "$articles" "$sites"
list_files "$work"
files=$(wc -l <"$work/files.txt")
bytes=$(awk '{s += $2} END {print s}' "$work/files.txt")
if [ "$sites" -gt 0 ] && ! grep -q "Parallel mode: 2 workers" <(run_tool "$work" 2 >/dev/null; cat "$work/out.2"); then
  echo "the 2-worker run was not parallel (split size below 100?)" >&2
fi
if [ -n "$scale_articles" ]; then
  prepare_corpus "$work/scale" "$scale_articles" "$scale_sites"
  list_files "$work/scale"
  scale_files=$(wc -l <"$work/scale/files.txt")
  scale_bytes=$(awk '{s += $2} END {print s}' "$work/scale/files.txt")
fi

run_tool_pair() {
  time_run tool1 run_tool "$work" 1
  time_run tool2 run_tool "$work" 2
}
run_base_pair() {
  time_run base1 run_tool "$work" 1 bucketpress-base
  time_run base2 run_tool "$work" 2 bucketpress-base
}
for round in $(seq "$rounds"); do
  runs=4
  if [ -z "${BASE_TOOL:-}" ]; then
    run_tool_pair
  elif [ $((round % 2)) -eq 1 ]; then
    # The tool and the base take turns at going first: a run can find the
    # memory the one before it freed still at hand, which favours the
    # second binary of a fixed order.
    run_tool_pair
    run_base_pair
    runs=6
  else
    run_base_pair
    run_tool_pair
    runs=6
  fi
  time_run bare1 run_baseline "$work" 1
  time_run bare2 run_baseline "$work" 2
  if [ -n "$scale_articles" ]; then
    # The smaller corpus's files go first: their dirty pages would count
    # against the page cache's limits in the larger runs.
    rm -rf "$work/baseline" "$project/export"
    time_run scale_tool1 run_tool "$work/scale" 1
    time_run scale_tool2 run_tool "$work/scale" 2
    time_run scale_bare1 run_baseline "$work/scale" 1
    time_run scale_bare2 run_baseline "$work/scale" 2
    rm -rf "$work/scale/baseline" "$work/scale/project/export"
    runs=$((runs + 4))
  fi
  echo "round $round: $(tail -"$runs" "$work/times" | tr '\n' ' ')" >&2
done
rm -rf "$work/baseline" "$project/export"

# Bytes of one chunk (the articles of the first site) and of a full queue,
# counted as the text the tool holds for them.
read -r chunk queue < <(python3 - "$project" <<'PY'
import json, sqlite3, sys
project = sys.argv[1]
config = json.load(open(project + "/config.json"))
db = sqlite3.connect("file:" + project + "/data/posts.db?mode=ro", uri=True)
size = ("length(CAST(keyword AS BLOB)) + length(CAST(slug AS BLOB)) + length(CAST(images AS BLOB))"
        " + ifnull(length(CAST(ai_title AS BLOB)), 0) + length(CAST(ai_content AS BLOB))"
        " + length(CAST(created_at AS BLOB))")
def total(n):
    return db.execute("SELECT sum(s) FROM (SELECT %s AS s FROM posts ORDER BY id LIMIT ?)" % size,
                      (n,)).fetchone()[0]
print(total(config["split_size"]), total(config["memory"]["batch_size"]))
PY
)

awk -v f="$files" -v b="$bytes" -v n="$articles" -v sites="$sites" -v rounds="$rounds" -v pin="$pin_cpu" \
  -v t1="$(median tool1)" -v t2="$(median tool2)" -v b1="$(median bare1)" -v b2="$(median bare2)" \
  -v kb1="$(cat "$work/time.bucketpress.1")" -v kb2="$(cat "$work/time.bucketpress.2")" \
  -v chunk="$chunk" -v queue="$queue" '
BEGIN {
  printf "Corpus        : %d articles, %d sites; %d files, %.1f MB written; medians of %d rounds\n",
    n, sites, f, b / 1e6, rounds
  if (pin != "") printf "1 worker and 1 thread pinned to CPU %s\n", pin
  printf "tool, 1 worker : %6.3f s  %7.0f pages/s\n", t1, f / t1
  printf "tool, 2 workers: %6.3f s  %7.0f pages/s\n", t2, f / t2
  printf "bare, 1 thread : %6.3f s  %7.0f files/s\n", b1, f / b1
  printf "bare, 2 threads: %6.3f s  %7.0f files/s\n", b2, f / b2
  printf "tool 1 worker  / bare 1 thread : %.2fx\n", b1 / t1
  printf "tool 2 workers / bare 2 threads: %.2fx\n", b2 / t2
  printf "tool 2 workers / tool 1 worker : %.2fx\n", t1 / t2
  printf "bare 2 threads / bare 1 thread : %.2fx\n", b1 / b2
  printf "Peak memory   : %.1f MB (1 worker), %.1f MB (2 workers); one chunk %.1f MB, queue %.1f MB\n",
    kb1 / 1024, kb2 / 1024, chunk / 1048576, queue / 1048576
}'

if [ -n "${BASE_TOOL:-}" ]; then
  awk -v f="$files" -v t1="$(median tool1)" -v t2="$(median tool2)" \
    -v s1="$(median base1)" -v s2="$(median base2)" \
    -v p1="$(paired_median base1 tool1)" -v p2="$(paired_median base2 tool2)" \
    -v kb1="$(cat "$work/time.bucketpress-base.1")" -v kb2="$(cat "$work/time.bucketpress-base.2")" '
  BEGIN {
    printf "base, 1 worker : %6.3f s  %7.0f pages/s\n", s1, f / s1
    printf "base, 2 workers: %6.3f s  %7.0f pages/s\n", s2, f / s2
    printf "base 2 workers / base 1 worker : %.2fx\n", s1 / s2
    printf "tool / base, 1 worker : %.3fx the speed\n", s1 / t1
    printf "tool / base, 2 workers: %.3fx the speed\n", s2 / t2
    printf "tool / base, median of the ratios of each round: %.3fx (1 worker), %.3fx (2 workers)\n", p1, p2
    printf "Base peak memory: %.1f MB (1 worker), %.1f MB (2 workers)\n", kb1 / 1024, kb2 / 1024
  }'
fi

if [ -n "$scale_articles" ]; then
  awk -v f="$files" -v sf="$scale_files" -v sb="$scale_bytes" -v n="$scale_articles" \
    -v sites="$scale_sites" \
    -v t1="$(median tool1)" -v t2="$(median tool2)" -v b1="$(median bare1)" -v b2="$(median bare2)" \
    -v st1="$(median scale_tool1)" -v st2="$(median scale_tool2)" \
    -v sb1="$(median scale_bare1)" -v sb2="$(median scale_bare2)" \
    -v kb1="$(cat "$work/scale/time.bucketpress.1")" -v kb2="$(cat "$work/scale/time.bucketpress.2")" '
  BEGIN {
    printf "Larger corpus : %d articles, %d sites; %d files, %.1f MB written\n", n, sites, sf, sb / 1e6
    printf "tool, 1 worker : %6.3f s  %7.0f pages/s, %.2fx the pages/s of the smaller corpus\n",
      st1, sf / st1, (sf / st1) / (f / t1)
    printf "tool, 2 workers: %6.3f s  %7.0f pages/s, %.2fx\n", st2, sf / st2, (sf / st2) / (f / t2)
    printf "bare, 1 thread : %6.3f s  %7.0f files/s, %.2fx\n", sb1, sf / sb1, (sf / sb1) / (f / b1)
    printf "bare, 2 threads: %6.3f s  %7.0f files/s, %.2fx\n", sb2, sf / sb2, (sf / sb2) / (f / b2)
    printf "tool 1 worker  / bare 1 thread : %.2fx\n", sb1 / st1
    printf "tool 2 workers / bare 2 threads: %.2fx\n", sb2 / st2
    printf "Peak memory   : %.1f MB (1 worker), %.1f MB (2 workers)\n", kb1 / 1024, kb2 / 1024
  }'
fi
