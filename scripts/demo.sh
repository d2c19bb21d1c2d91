#!/usr/bin/env bash
# Installs what is missing, builds the tool, makes the demo's article
# database and exports the bundled demo project once per style, so that every
# style of its templates folder gets its own sites. Ends by printing where the
# sites are and the command that previews them with -serve.
#   scripts/demo.sh [PROJECT_FOLDER]      (default: examples/demo)
# A project folder other than the default must be a copy of examples/demo
# (the browser test uses one with its own port). With BUCKETPRESS set to a
# built binary, that one runs and nothing is built (the browser test passes
# the test build's).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/setup.sh" python3:python3

project="$(cd "${1:-$repo/examples/demo}" && pwd)"
demo="$repo/examples/demo"

if [ -n "${BUCKETPRESS:-}" ]; then
  tool="$BUCKETPRESS"
else
  cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
  cmake --build "$repo/build-release" -j2 --target bucketpress
  tool="$repo/build-release/bucketpress"
fi

# Settings of the project, read from its config.json.
read -r export_folder default_style origin port < <(python3 - "$project/config.json" <<'EOF'
import json, sys, urllib.parse
c = json.load(open(sys.argv[1], encoding="utf-8"))
origin = (c.get("storage_endpoint") or "").rstrip("/")
u = urllib.parse.urlsplit(origin)
print(c.get("export_folder") or ".", c.get("template") or "modern", origin,
      u.port or (443 if u.scheme == "https" else 80))
EOF
)
if [ "$export_folder" = "." ]; then
  echo "demo: config.json must name an export folder of its own" >&2
  exit 1
fi
out="$project/$export_folder"

python3 "$demo/make_demo_db.py" --out "$project/data/demo.db"

# A fresh export folder: the tool keeps script copies it finds in a site
# folder, so an old export would keep old scripts.
rm -rf "$out"
logs="$repo/build-release/demo-logs"
mkdir -p "$logs"

landing_args=()
summary=()
while IFS='|' read -r _ style; do
  if [ "$style" = "$default_style" ]; then
    mapping="CREATE.csv"
    args=()
  else
    mapping="styles/$style.csv"
    args=(-template "$style" -create-csv "$mapping")
  fi
  if [ ! -f "$project/$mapping" ]; then
    echo "demo: no mapping file $mapping for style $style; skipped"
    continue
  fi
  if ! (cd "$project" && "$tool" "${args[@]}") >"$logs/$style.log" 2>&1; then
    cat "$logs/$style.log" >&2
    echo "demo: export of style $style failed (log above)" >&2
    exit 1
  fi
  grep -h '^Warning' "$logs/$style.log" || true
  sites=$(tail -n +2 "$project/$mapping" | cut -d, -f2 | tr -d '\r' | tr '\n' ' ')
  streamed=$(sed -n 's/^Total articles streamed: //p' "$logs/$style.log")
  summary+=("$(printf '  %-14s %s(%s articles)' "$style" "$sites" "${streamed:-?}")")
  landing_args+=("$style=$mapping")
done < <(cd "$project" && "$tool" -list-templates)

python3 "$demo/make_landing.py" "$project" "${landing_args[@]}"

echo
echo "Demo sites written to $out (one folder per site):"
printf '%s\n' "${summary[@]}"
echo "The tool's console output of each export is in $logs/<style>.log."
echo
echo "Preview the $default_style sites as their buckets will serve them:"
echo "  (cd $project && $tool -serve 127.0.0.1:$port)"
echo "then open $origin/ in a browser; Ctrl-C stops it. Another style's sites:"
echo "  (cd $project && $tool -serve 127.0.0.1:$port -template bento -create-csv styles/bento.csv)"
