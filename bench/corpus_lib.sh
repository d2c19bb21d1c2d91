# Shared by the whole-run benchmarks (sourced, not run): their settings, the
# generated corpus, and the times file with its medians.
# Settings (environment): ARTICLES (20000), SITES (4), ROUNDS (5), BENCH_DIR
# (a new temporary folder, removed at the end unless KEEP=1), BUILD_DIR
# (build-bench), TOOL (a binary to time instead of a fresh build), BASE_TOOL
# (an older binary put beside it), SCALE_ARTICLES and SCALE_SITES (a larger
# corpus; by default as many sites of the same size as the main corpus has).

articles="${ARTICLES:-20000}"
sites="${SITES:-4}"
rounds="${ROUNDS:-5}"
scale_articles="${SCALE_ARTICLES:-}"
scale_sites="${SCALE_SITES:-}"
if [ -n "$scale_articles" ] && [ -z "$scale_sites" ]; then
  scale_sites=$(( (sites * scale_articles + articles - 1) / articles ))
fi
build="${BUILD_DIR:-build-bench}"
work="${BENCH_DIR:-$(mktemp -d)}"
if [ -z "${BENCH_DIR:-}" ] && [ -z "${KEEP:-}" ]; then trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work"

# Generates the corpus of $2 articles in $3 sites in $1/project unless one
# is there, and puts the binaries to time beside it.
prepare_corpus() {
  local project="$1/project"
  if [ ! -f "$project/data/posts.db" ]; then
    echo "Generating $2 articles for $3 sites in $project ..."
    python3 bench/make_corpus.py "$project" --articles "$2" --sites "$3" >/dev/null
  fi
  cp "${TOOL:-$build/bucketpress}" "$project/bucketpress"
  if [ -n "${BASE_TOOL:-}" ]; then cp "$BASE_TOOL" "$project/bucketpress-base"; fi
}

# Each line of the times file: what ran (the key) and its seconds.
: >"$work/times"
time_run() {
  echo "$1 $("${@:2}")" >>"$work/times"
}

# The median of the numbers on standard input, one a line.
median_of_lines() {
  sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# The median of the seconds of key $1.
median() {
  awk -v k="$1" '$1 == k {print $2}' "$work/times" | median_of_lines
}

# The median over the rounds of key $1's seconds divided by key $2's in the
# same round (the n-th time of one with the n-th of the other): the two
# runs of a round see the host in the same state, which the medians of
# each alone do not.
paired_median() {
  awk -v a="$1" -v b="$2" '$1 == a {x[++na] = $2} $1 == b {y[++nb] = $2}
    END {for (i = 1; i <= na && i <= nb; i++) print x[i] / y[i]}' "$work/times" | median_of_lines
}
