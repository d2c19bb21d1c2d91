# Shared by the shard tests (sourced, not run): a generated project of five
# sites with a related seed, one whole run of it, the README's recipe blocks,
# and the comparison of the shards' sites with the whole run's.
# Expects: $repo (the repository), $tool (the binary), $scratch (a folder).

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# The code block after the marker "<!-- shard-recipe $1 -->" of README.md.
recipe() {
  awk -v marker="<!-- shard-recipe $1 -->" '
    $0 == marker {on = 1; next}
    on && /^```/ && !inside {inside = 1; next}
    inside && /^```$/ {exit}
    inside {print}' "$repo/README.md"
}

# The project in $1: the demo's templates, snippets and database; five
# mappings of 50 articles and a related seed.
make_project() {
  local project="$1"
  cp -r "$repo/examples/demo" "$project"
  rm -rf "$project/out" "$project/data"
  python3 "$repo/examples/demo/make_demo_db.py" --out "$project/data/demo.db" >/dev/null
  python3 - "$project/config.json" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
c["split_size"] = 50
c["export"]["related_seed"] = 7
json.dump(c, open(sys.argv[1], "w"), indent=2)
PY
  printf 'bucket,foldering,name\n' >"$project/CREATE.csv"
  for i in 0 1 2 3 4; do printf 'site-%s,site-%s,Author %s\n' "$i" "$i" "$i" >>"$project/CREATE.csv"; done
}

# The tool on PATH as "bucketpress", as the recipes call it.
mkdir -p "$scratch/bin"
ln -sf "$tool" "$scratch/bin/bucketpress"
export PATH="$scratch/bin:$PATH"

# One whole run of a copy of the project $1, into $scratch/whole.
whole_run() {
  rm -rf "$scratch/whole"
  cp -r "$1" "$scratch/whole"
  (cd "$scratch/whole" && bucketpress >"$scratch/whole.out" 2>"$scratch/whole.err") ||
    fail "the whole run failed: $(cat "$scratch/whole.err")"
}

# The site folders of the project $1 equal the whole run's, byte for byte,
# and all five are there.
same_as_whole_run() {
  diff -r --exclude=.bucketpress "$scratch/whole/out" "$1/out" >"$scratch/diff.log" ||
    fail "the shards' sites differ from the whole run's: $(head -n 20 "$scratch/diff.log")"
  local sites
  sites=$(find "$1/out" -mindepth 1 -maxdepth 1 -type d ! -name .bucketpress | wc -l)
  [ "$sites" -eq 5 ] || fail "want 5 site folders, found $sites"
}

# Each of the $1 shards' standard error files $2-K.err holds its summary.
summaries_named() {
  local k
  for k in $(seq 0 $(($1 - 1))); do
    grep -q "^bucketpress: shard $k/$1: " "$2-$k.err" ||
      fail "shard $k/$1 printed no summary: $(cat "$2-$k.err")"
  done
}
