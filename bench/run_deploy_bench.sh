#!/usr/bin/env bash
# Benchmark of -deploy's step: exports the bench corpus (20,000 articles, 4
# sites by default) once, starts s3rver (the local S3 server of the tests) on
# 127.0.0.1, and runs bench/deploy_bench.cc: a first upload of every site,
# then a re-run with nothing changed. Prints files per second of both rounds,
# the share of time spent hashing, and the re-run's time beside the first's.
#
#   bench/run_deploy_bench.sh
# Settings (environment): ARTICLES (20000), SITES (4), BENCH_DIR (a new
# temporary folder), BUILD_DIR (build-bench), KEEP=1 to keep BENCH_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

articles="${ARTICLES:-20000}"
sites="${SITES:-4}"
build="${BUILD_DIR:-build-bench}"
work="${BENCH_DIR:-$(mktemp -d)}"
if [ -z "${BENCH_DIR:-}" ] && [ -z "${KEEP:-}" ]; then trap 'rm -rf "$work"' EXIT; fi

scripts/setup.sh python3:python3 node:nodejs npm:npm
tests/s3rver/install.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF \
  -DBP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bucketpress deploy_bench -j2 >/dev/null

project="$work/project"
if [ ! -f "$project/data/posts.db" ]; then
  echo "Generating $articles articles for $sites sites in $project ..."
  python3 bench/make_corpus.py "$project" --articles "$articles" --sites "$sites"
fi
cp "$build/bucketpress" "$project/bucketpress"
rm -rf "$project/export"
(cd "$project" && ./bucketpress >"$work/export.out")

# The server, with one bucket per mapping, stopped when the script ends.
buckets=()
while IFS=, read -r bucket _; do buckets+=(--bucket "${bucket%%/*}"); done \
  < <(tail -n +2 "$project/CREATE.csv")
rm -rf "$work/s3"
mkdir -p "$work/s3"
coproc server { exec node --openssl-legacy-provider "$repo/tests/s3rver/serve.js" \
  --directory "$work/s3" --key bench-key:bench-secret "${buckets[@]}"; }
server_pid=$server_PID
trap 'kill "$server_pid" 2>/dev/null || true; [ -n "${BENCH_DIR:-}${KEEP:-}" ] || rm -rf "$work"' EXIT
read -r -t 30 address <&"${server[0]}"
python3 - "$project/config.json" "http://$address" <<'PY'
import json, sys
path, endpoint = sys.argv[1], sys.argv[2]
config = json.load(open(path))
config["deploy"] = {"endpoint": endpoint}
json.dump(config, open(path, "w"), indent=2)
PY

echo "Deploying $(find "$project/export" -type f | wc -l) files to $address ..."
AWS_ACCESS_KEY_ID=bench-key AWS_SECRET_ACCESS_KEY=bench-secret \
  "$build/deploy_bench" "$project" | grep -v '^Deployed '
