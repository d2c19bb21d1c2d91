#!/usr/bin/env bash
# The README's other shard recipes, run on this machine against one whole
# run: the Kubernetes Indexed Job's command once for each index its
# manifest asks for (as each pod would, with JOB_COMPLETION_INDEX set), and
# the GNU parallel line as it stands, with the local machine (":") as the
# only host of hosts.txt and the project's folder as its --workdir. Each
# leaves the site folders of one whole run, byte for byte.
#   tests/shards/recipes_test.sh BUCKETPRESS
set -euo pipefail
source "$(dirname "$0")/../time_scale.sh"
tool="$(realpath "$1")"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
source "$repo/tests/shards/lib.sh"
if ! command -v parallel >/dev/null; then
  [ -n "${CI:-}" ] && fail "GNU parallel not found"
  echo "recipes_test: GNU parallel not found" >&2
  exit 77
fi

# Kubernetes: the container's command, in a project folder of its own.
manifest="$(recipe kubernetes)"
[ -n "$manifest" ] || fail "no Kubernetes recipe in README.md"
completions="$(sed -n 's/^ *completions: *\([0-9]*\)$/\1/p' <<<"$manifest")"
grep -q '^ *completionMode: Indexed$' <<<"$manifest" || fail "the Job is not Indexed"
# command: ["sh", "-c", "<line>"]
line="$(sed -n 's/^ *command: \["sh", "-c", "\(.*\)"\]$/\1/p' <<<"$manifest")"
[ -n "$completions" ] && [ -n "$line" ] || fail "no completions or command in the manifest"
make_project "$scratch/k8s"
whole_run "$scratch/k8s"
for k in $(seq 0 $((completions - 1))); do
  (cd "$scratch/k8s" && JOB_COMPLETION_INDEX=$k sh -c "$line" \
    >"$scratch/k8s-$k.out" 2>"$scratch/k8s-$k.err") || fail "index $k failed: $(cat "$scratch/k8s-$k.err")"
done
summaries_named "$completions" "$scratch/k8s"
same_as_whole_run "$scratch/k8s"

# GNU parallel: the local machine for the hosts, the project for /srv/project.
block="$(recipe parallel)"
[ -n "$block" ] || fail "no GNU parallel recipe in README.md"
shards="$(sed -n 's/^N=\([0-9]*\)$/\1/p' <<<"$block")"
make_project "$scratch/parallel"
mkdir -p "$scratch/parallel-run"
echo ":" >"$scratch/parallel-run/hosts.txt"
block="${block//\/srv\/project/$scratch/parallel}"
(cd "$scratch/parallel-run" && timeout $((300 * scale)) bash -e -c "$block" </dev/null >"$scratch/parallel.log" 2>&1) ||
  fail "the recipe failed: $(cat "$scratch/parallel.log")"
# --tag puts the shard's number and a tab before each of its lines.
for k in $(seq 0 $((shards - 1))); do
  sed -n "s/^$k\t//p" "$scratch/parallel.log" >"$scratch/parallel-$k.err"
done
summaries_named "$shards" "$scratch/parallel"
same_as_whole_run "$scratch/parallel"
echo "recipes_test: the Kubernetes and GNU parallel recipes wrote the sites of one run, byte for byte"
