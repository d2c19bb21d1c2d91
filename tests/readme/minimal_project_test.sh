#!/usr/bin/env bash
# Builds the README's minimal project from its blocks exactly as they stand
# (each one follows a "<!-- minimal-project: NAME -->" line), takes it along
# the README's path with the tool on PATH as "bucketpress" and no standard
# input, and checks what the README promises: -check passes; the run ends
# with status 0, the summary alone on standard error, the files it lists in
# the export folder, and pages that hold the article and link each other;
# -serve serves the site; publishing again after one more article writes the
# two pages it says; then, with 60 more articles, that every page can be
# reached within 3 clicks of index.html and that a second run with no change
# writes nothing; last, the deploy's configuration passes -check -deploy.
#   tests/readme/minimal_project_test.sh BINARY
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BINARY" >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -x "$binary" ] || { echo "minimal project: no executable at $1" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "minimal project: $*" >&2; exit 1; }

# The fenced block right after the marker line of NAME: the marker must be
# followed by the fence's opening line, and the block must be closed.
block() {
  awk -v marker="<!-- minimal-project: $1 -->" '
    $0 == marker {found = 1; next}
    found && !inside { if ($0 ~ /^```/) {inside = 1; next} else exit 3 }
    inside && /^```$/ {closed = 1; exit}
    inside {print}
    END { if (!found) exit 4; if (!closed) exit 5 }' "$repo/README.md" ||
    fail "README.md has no fenced block right after <!-- minimal-project: $1 -->"
}

project="$work/project"
mkdir -p "$project" "$work/bin"
ln -s "$binary" "$work/bin/bucketpress"
export PATH="$work/bin:$PATH"

# The set-up commands first (folders, scripts, database), then the files.
setup="$(block setup)"
(cd "$project" && bash -euo pipefail -c "$setup" </dev/null) || fail "the set-up block failed"
for file in config.json CREATE.csv templates/article.gohtml templates/index.gohtml; do
  mkdir -p "$project/$(dirname "$file")"
  block "$file" >"$project/$file"
done

# Checked before the first export, as the README does: status 0, its one
# line per site, the summary alone on standard error, nothing written.
check="$(block check)"
(cd "$project" && bash -euo pipefail -c "$check" </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  { cat "$work/out.txt" "$work/err.txt" >&2; fail "the check failed"; }
[ "$(cat "$work/out.txt")" = "[home] Bucket: home-ideas | Articles: 1 | ok" ] ||
  { cat "$work/out.txt" >&2; fail "the check's standard output is not the README's"; }
checked='^bucketpress: checked 1 site, 1 article: 1 ok, 0 failed, 0 not rendered, nothing written, [0-9]+\.[0-9]{2} s$'
if [ "$(wc -l <"$work/err.txt")" -ne 1 ] || ! grep -Eq "$checked" "$work/err.txt"; then
  cat "$work/err.txt" >&2
  fail "the check's standard error is not its summary alone"
fi
[ ! -e "$project/out" ] || fail "the check wrote the export folder"

run="$(block run)"
status=0
(cd "$project" && bash -euo pipefail -c "$run" </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/out.txt" "$work/err.txt" >&2
  fail "the run ended with status $status, not 0"
fi

# Standard error: the summary line and nothing else (no missing script, no
# missing template, no warning).
summary='^bucketpress: 1 site exported, 1 page: 1 written, 0 unchanged, 0 removed, 0 failed, [0-9]+\.[0-9]{2} s \([0-9]+ pages/s\)$'
if [ "$(wc -l <"$work/err.txt")" -ne 1 ] || ! grep -Eq "$summary" "$work/err.txt"; then
  cat "$work/err.txt" >&2
  fail "standard error holds more than the summary line, or another one"
fi
if grep -q '^Warning' "$work/out.txt"; then
  cat "$work/out.txt" >&2
  fail "the run printed warnings"
fi

# The export folder holds exactly the files the README lists.
block files | sort >"$work/want.txt"
[ -s "$work/want.txt" ] || fail "the README lists no files"
(cd "$project" && find out -type f | sort) >"$work/got.txt"
diff -u "$work/want.txt" "$work/got.txt" >&2 ||
  fail "the export folder does not hold the files the README lists"

# The article's page: its title from the keyword, its date, author, picture
# and content; the index page: the site's name and a link to the page.
page="$project/out/home/reading-nook.html"
index="$project/out/home/index.html"
expect() {
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$(basename "$1") lacks: $2"; }
}
expect "$page" "<title>Reading Nook</title>"
expect "$page" "<h1>Reading Nook</h1>"
expect "$page" "<p>Mar 05, 2024, by Jane</p>"
expect "$page" '<img src="https://example.com/nook.jpg" alt="A chair by the window">'
expect "$page" "<p>A chair, a lamp and a shelf are all a reading nook needs.</p>"
expect "$page" '<a href="index.html">More from Jane Ideas</a>'
expect "$index" "<h1>Jane Ideas</h1>"
expect "$index" '<li><a href="reading-nook.html">Reading Nook</a></li>'
expect "$project/out/home/robots.txt" "Sitemap: https://storage.example.com/home-ideas/sitemap.xml"
expect "$project/out/home/sitemap.xml" "<loc>https://storage.example.com/home-ideas/reading-nook.html</loc>"

# The preview, on a free port instead of the README's 8080: the site's
# page is served at its bucket's address; SIGTERM stops it with status 0.
serve="$(block serve)"
grep -qF '127.0.0.1:8080' <<<"$serve" || fail "the serve block does not name 127.0.0.1:8080"
(cd "$project" && exec bash -euo pipefail -c "exec ${serve/127.0.0.1:8080/127.0.0.1:0}" \
  </dev/null >"$work/serve.txt" 2>"$work/serve-err.txt") &
server=$!
address=""
for _ in $(seq 300); do
  address="$(sed -n 's|^Preview of 1 site at \(http://127.0.0.1:[0-9]*\)/ (Ctrl-C stops it)$|\1|p' \
    "$work/serve.txt")"
  [ -n "$address" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -n "$address" ] || { kill "$server" 2>/dev/null; cat "$work/serve.txt" "$work/serve-err.txt" >&2; fail "-serve did not say where it serves"; }
python3 - "$address/home-ideas/reading-nook.html" <<'PY' || { kill "$server"; fail "-serve did not serve the page"; }
import sys, urllib.request
body = urllib.request.urlopen(sys.argv[1], timeout=10).read().decode()
assert "<h1>Reading Nook</h1>" in body, body
PY
kill -TERM "$server"
wait "$server" || fail "-serve ended with status $? on SIGTERM"

# Publishing again: one more article, two pages written, as the README says.
again="$(block publish-again)"
(cd "$project" && bash -euo pipefail -c "$again" </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  { cat "$work/err.txt" >&2; fail "publishing again failed"; }
grep -Eq '^bucketpress: 1 site exported, 2 pages: 2 written, 0 unchanged, 0 removed, 0 failed' \
  "$work/err.txt" || { cat "$work/err.txt" >&2; fail "publishing again did not write the two pages"; }
expect "$project/out/home/reading-nook.html" '<a href="window-seat.html">Next: Window Seat</a>'

# With 60 more articles, every page is within 3 clicks of index.html through
# the templates' links alone, and a second run with no change writes nothing.
(cd "$project" && sqlite3 data/posts.db "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1
  FROM n WHERE i < 62) INSERT INTO posts SELECT i, 'nook idea ' || i, 'nook-' || i,
  '[{\"image_url\": \"https://example.com/' || i || '.jpg\", \"title\": \"A nook\"}]', NULL,
  '<p>Idea ' || i || '.</p>', '2024-03-06 10:00:00' FROM n;")
(cd "$project" && bucketpress </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  { cat "$work/err.txt" >&2; fail "the run with 62 articles failed"; }
[ -f "$project/out/home/page-4.html" ] || fail "no listing page page-4.html for 62 articles"
python3 "$repo/tests/crawl/crawl_sites.py" "$project" CREATE.csv ||
  fail "a page cannot be reached within 3 clicks of index.html"
(cd "$project" && bucketpress </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  fail "the second run with 62 articles failed"
grep -Eq '^bucketpress: 1 site exported, 62 pages: 0 written, 62 unchanged, 0 removed, 0 failed' \
  "$work/err.txt" || { cat "$work/err.txt" >&2; fail "a run with no change wrote pages"; }

# The deploy's configuration and credentials pass -check -deploy, which
# contacts no server, with no note on a placeholder address.
block "deploy config.json" >"$project/config.json"
deploy="$(block deploy-check)"
(cd "$project" && bash -euo pipefail -c "$deploy" </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  { cat "$work/out.txt" "$work/err.txt" >&2; fail "-check -deploy failed"; }
if [ "$(wc -l <"$work/err.txt")" -ne 1 ] || ! grep -q '^bucketpress: checked 1 site, 62 articles: 1 ok' "$work/err.txt"; then
  cat "$work/err.txt" >&2
  fail "-check -deploy said more than its summary"
fi

echo "minimal project: ok"
