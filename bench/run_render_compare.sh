#!/usr/bin/env bash
# Times the page render path of this tree against an earlier commit's in the
# same run: render_bench (this tree's bench/render_bench.cc on both sides)
# built from the commit BASE (default main) and from the work tree, run in
# ROUNDS interleaved rounds (default 9, the side that starts alternating), then
# each render benchmark's median time on both sides and their ratio.
# With PIN_CPU=N every run is on CPU N alone (the build machine's two vCPUs
# differ in speed, and unpinned figures move with where a run lands).
#   bench/run_render_compare.sh
#   BASE=d860941 ROUNDS=15 PIN_CPU=0 bench/run_render_compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."

base="${BASE:-main}"
rounds="${ROUNDS:-9}"
dir=build-render-compare
filter='BM_Render'

# The base's sources are extracted again only when BASE names another
# commit, so that a second run builds nothing new.
rev="$(git rev-parse "$base^{commit}")"
if [ "$(cat "$dir/base-src/.rev" 2>/dev/null)" != "$rev" ]; then
  rm -rf "$dir/base-src"
  mkdir -p "$dir/base-src"
  git archive "$rev" | tar -x -C "$dir/base-src"
  echo "$rev" >"$dir/base-src/.rev"
fi
mkdir -p "$dir/runs"
cmp -s bench/render_bench.cc "$dir/base-src/bench/render_bench.cc" ||
  cp bench/render_bench.cc "$dir/base-src/bench/render_bench.cc"
for side in base new; do
  src=.
  [ "$side" = base ] && src="$dir/base-src"
  cmake -S "$src" -B "$dir/$side" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_BENCH=ON \
    -DBP_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir/$side" -j2 --target render_bench
done

pin=()
[ -n "${PIN_CPU:-}" ] && pin=(taskset -c "$PIN_CPU")
rm -f "$dir"/runs/*.json
for ((i = 0; i < rounds; i++)); do
  order=(base new)
  ((i % 2)) && order=(new base)
  for side in "${order[@]}"; do
    "${pin[@]}" "$dir/$side/render_bench" --benchmark_filter="$filter" --benchmark_min_time=0.5 \
      --benchmark_format=json --benchmark_out="$dir/runs/$side-$i.json" >/dev/null
  done
done

python3 - "$dir/runs" "$base" <<'PY'
import glob, json, os, statistics, sys
runs, base = sys.argv[1], sys.argv[2]
times = {}  # (benchmark, side) -> [ns per iteration, one per round]
for path in sorted(glob.glob(os.path.join(runs, "*.json"))):
    side = os.path.basename(path).split("-")[0]
    for b in json.load(open(path))["benchmarks"]:
        times.setdefault((b["name"], side), []).append(b["real_time"])
names = sorted({name for name, _ in times})
print(f"median ns per render over {len(times[(names[0], 'new')])} rounds; base = {base}")
print(f"{'benchmark':<28}{'base':>10}{'new':>10}{'new/base':>10}{'paired':>9}")
for name in names:
    bs, ns = times[(name, "base")], times[(name, "new")]
    b, n = statistics.median(bs), statistics.median(ns)
    paired = statistics.median(x / y for x, y in zip(ns, bs))  # rounds in the same order
    print(f"{name:<28}{b:>10.0f}{n:>10.0f}{n / b:>10.3f}{paired:>9.3f}")
PY
