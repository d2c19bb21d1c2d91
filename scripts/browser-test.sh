#!/usr/bin/env bash
# Exports the bundled demo, serves it on loopback and checks every style's
# site in headless Chromium (tests/browser/sites.test.mjs).
#   scripts/browser-test.sh                        screenshots in build-browser/screenshots
#   scripts/browser-test.sh --all                  the layout scan reads every page
#   scripts/browser-test.sh --update-screenshots   screenshots in docs/screenshots
# The layout scan reads, at a phone's width and a desktop's, the pages of
# every site whose content tends to break a layout, and a random sample whose
# seed it prints; SCAN_SEED=N draws the same sample again, SCAN_SAMPLE=N
# draws N pages a site (default 4). --all reads every page instead (about ten
# times as long): run it after changing a template's CSS or the demo's
# content. BP_TEST_TIME_SCALE stretches the timeouts, as in scripts/test.sh.
# Installs what is missing: Debian's chromium, nodejs and npm, the fonts the
# templates name first (so that screenshots look the same on every machine),
# and the test's npm packages (npm ci with the committed lock file; no browser
# is downloaded).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

shots="$repo/build-browser/screenshots"
scan_all=0
for arg in "$@"; do
  case "$arg" in
    --update-screenshots) shots="$repo/docs/screenshots" ;;
    --all) scan_all=1 ;;
    *) echo "usage: scripts/browser-test.sh [--all] [--update-screenshots]" >&2; exit 2 ;;
  esac
done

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

# The tool of the test build (a no-op after scripts/test.sh): no build of its
# own for the demo.
scripts/build.sh normal bucketpress
tool="$repo/build/bucketpress"
BUCKETPRESS="$tool" scripts/demo.sh "$stage"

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
(cd "$stage" && "$tool" -create-csv fallback.csv >"$repo/build-browser/fallback.log")
mv "$stage/config.styled.json" "$stage/config.json"

# Every page of every site within 3 clicks of its index.html, following
# links only, as a crawler without the sitemap finds them.
(cd "$stage" && python3 "$repo/tests/crawl/crawl_sites.py" . CREATE.csv styles/*.csv fallback.csv)

python3 -m http.server --bind 127.0.0.1 --directory "$stage/out" "$port" >"$repo/build-browser/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('$base/index.html', timeout=1)" 2>/dev/null && break
  sleep 0.2
done

echo "Serving $stage/out at $base; screenshots go to $shots"
DEMO_BASE_URL="$base" DEMO_EXPORT_DIR="$stage/out" DEMO_SCREENSHOT_DIR="$shots" SCAN_ALL="$scan_all" \
  node --test tests/browser/sites.test.mjs

# The tool's own preview of a project whose folders are not named like its
# buckets, on a free port it picks itself.
preview="$repo/build-browser/preview"
rm -rf "$preview"
mkdir -p "$preview"
cp -R examples/demo/config.json examples/demo/templates examples/demo/inject "$stage/data" "$preview/"
printf 'bucket,foldering,name\nhome-ideas,site-one,Jane\nmedia/garden,site-two,Tom\n' >"$preview/CREATE.csv"
(cd "$preview" && exec "$tool" -serve 127.0.0.1:0) >"$repo/build-browser/preview.log" 2>&1 &
previewer=$!
trap 'kill "$server" "$previewer" 2>/dev/null || true' EXIT
preview_base=""
for _ in $(seq 100); do
  preview_base="$(sed -n 's#^Preview of .* at \(http://127\.0\.0\.1:[0-9]*\)/ .*#\1#p' "$repo/build-browser/preview.log")"
  [ -n "$preview_base" ] && break
  sleep 0.2
done
[ -n "$preview_base" ] || { cat "$repo/build-browser/preview.log" >&2; echo "the preview did not start" >&2; exit 1; }
PREVIEW_BASE_URL="$preview_base" PREVIEW_PROJECT_DIR="$preview" node --test tests/browser/serve.test.mjs
kill -TERM "$previewer"
wait "$previewer" || { echo "the preview did not stop with status 0" >&2; exit 1; }
grep -q '^Preview stopped\.$' "$repo/build-browser/preview.log"
