#!/usr/bin/env bash
# Exports the bundled demo, serves it on loopback and checks every style's
# site in headless Chromium (tests/browser/sites.test.mjs).
#   scripts/browser-test.sh                        screenshots in build-browser/screenshots
#   scripts/browser-test.sh --update-screenshots   screenshots in docs/screenshots
# Installs what is missing: Debian's chromium, nodejs and npm, the fonts the
# templates name first (so that screenshots look the same on every machine),
# and the test's npm packages (npm ci with the committed lock file; no browser
# is downloaded).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

shots="$repo/build-browser/screenshots"
if [ "${1:-}" = "--update-screenshots" ]; then
  shots="$repo/docs/screenshots"
elif [ $# -gt 0 ]; then
  echo "usage: scripts/browser-test.sh [--update-screenshots]" >&2
  exit 2
fi

scripts/setup.sh chromium fonts-inter fonts-liberation2 fonts-dejavu-core python3:python3 \
  node:nodejs npm:npm

(cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

# A copy of the demo project whose addresses use a free loopback port, so the
# test does not depend on port 8000 being free.
stage="$repo/build-browser/demo"
rm -rf "$stage"
mkdir -p "$stage"
cp -R examples/demo/config.json examples/demo/CREATE.csv examples/demo/styles \
  examples/demo/templates examples/demo/inject "$stage/"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
base="http://127.0.0.1:$port"
python3 - "$stage/config.json" "$base" <<'EOF'
import json, sys
path, base = sys.argv[1], sys.argv[2]
config = json.load(open(path, encoding="utf-8"))
config["storage_endpoint"] = base
json.dump(config, open(path, "w", encoding="utf-8"), indent=2)
EOF

scripts/demo.sh "$stage"

# One more site rendered through the fallback page: a configured style with
# no template file of its own.
cp "$stage/config.json" "$stage/config.styled.json"
python3 - "$stage/config.json" <<'EOF'
import json, sys
config = json.load(open(sys.argv[1], encoding="utf-8"))
config["template"] = "classic"
json.dump(config, open(sys.argv[1], "w", encoding="utf-8"), indent=2)
EOF
printf 'bucket,foldering,name\nfallback-home,fallback-home,Alex\n' >"$stage/fallback.csv"
(cd "$stage" && "$repo/build-release/bucketpress" -create-csv fallback.csv >"$repo/build-release/demo-logs/fallback.log")
mv "$stage/config.styled.json" "$stage/config.json"

python3 -m http.server --bind 127.0.0.1 --directory "$stage/out" "$port" >"$repo/build-browser/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('$base/index.html', timeout=1)" 2>/dev/null && break
  sleep 0.2
done

echo "Serving $stage/out at $base; screenshots go to $shots"
DEMO_BASE_URL="$base" DEMO_EXPORT_DIR="$stage/out" DEMO_SCREENSHOT_DIR="$shots" \
  node --test tests/browser/sites.test.mjs

# The tool's own preview of a project whose folders are not named like its
# buckets, on a free port it picks itself.
preview="$repo/build-browser/preview"
rm -rf "$preview"
mkdir -p "$preview"
cp -R examples/demo/config.json examples/demo/templates examples/demo/inject "$stage/data" "$preview/"
printf 'bucket,foldering,name\nhome-ideas,site-one,Jane\nmedia/garden,site-two,Tom\n' >"$preview/CREATE.csv"
(cd "$preview" && exec "$repo/build-release/bucketpress" -serve 127.0.0.1:0) >"$repo/build-browser/preview.log" 2>&1 &
previewer=$!
trap 'kill "$server" "$previewer" 2>/dev/null || true' EXIT
preview_base=""
for _ in $(seq 100); do
  preview_base="$(sed -n 's#^Preview of .* at \(http://127\.0\.0\.1:[0-9]*\)/ .*#\1#p' "$repo/build-browser/preview.log")"
  [ -n "$preview_base" ] && break
  sleep 0.2
done
[ -n "$preview_base" ] || { cat "$repo/build-browser/preview.log" >&2; echo "the preview did not start" >&2; exit 1; }
PREVIEW_BASE_URL="$preview_base" node --test tests/browser/serve.test.mjs
kill -TERM "$previewer"
wait "$previewer" || { echo "the preview did not stop with status 0" >&2; exit 1; }
grep -q '^Preview stopped\.$' "$repo/build-browser/preview.log"
