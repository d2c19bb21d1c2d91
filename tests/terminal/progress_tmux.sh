#!/usr/bin/env bash
# The progress line in a real terminal: runs the tool inside a tmux session
# and holds the export while the line is drawn (the footer snippet is a named
# pipe, so the site's setup waits until the test writes to it). Checks that
# the line shows the site and its pages, that it is gone once the run ends,
# with every output line whole, and that a run whose standard error is a pipe
# writes nothing there but the closing summary.
#   tests/terminal/progress_tmux.sh PATH_TO_BUCKETPRESS
set -euo pipefail
source "$(dirname "$0")/../time_scale.sh"
binary="$1"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed"; exit 1; }

work="$(mktemp -d)"
session="bp-progress-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/templates" "$work/inject" "$work/data"
echo '<html>{{.Title}}</html>' >"$work/templates/modern.gohtml"
echo '<html>{{.SiteName}}</html>' >"$work/templates/index.gohtml"
echo '{"split_size": 200, "data_folder": "data", "export_folder": "out",
       "inject_folder": "inject", "memory": {"batch_size": 50},
       "export": {"generate_sitemap": true}}' >"$work/config.json"
printf 'bucket,foldering,name\nb1,f1,Ada\n' >"$work/CREATE.csv"
sqlite3 "$work/data/posts.db" <<'SQL'
CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT,
                    ai_title TEXT, ai_content TEXT, created_at TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO posts SELECT i, 'k', 'a' || i, '[{"image_url":"x"}]', NULL, '<p>c</p>',
                         '2024-01-01' FROM n;
SQL
for js in ars.js head1.js head2.js; do echo '//' >"$work/inject/$js"; done
mkfifo "$work/inject/footer.php"
cp "$binary" "$work/bucketpress"

tmux -f /dev/null new-session -d -s "$session" -x 120 -y 50 \
  "cd '$work' && ./bucketpress; echo EXIT=\$?; sleep 30"

screen() { tmux capture-pane -p -t "$session"; }
fail() { echo "$1"; screen; exit 1; }
await() {
  for _ in $(seq 1 $((100 * scale))); do
    if screen | grep -qE -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "did not appear on the screen: $1"
}

# The site is being set up and waits for the snippet: the line stands below
# the mapping's line.
await '^\[f1\] 0/200 pages, 0 pages/s$'
screen | grep -A1 -F '[f1] Bucket: b1 | Name: Ada | Articles: 200' | tail -n 1 |
  grep -qE '^\[f1\] 0/200 pages' || fail "the progress line is not below the mapping line"
printf '<footer/>' >"$work/inject/footer.php"
await '^EXIT='

out="$(screen)"
if grep -qE '[0-9]+/200 pages' <<<"$out"; then fail "the progress line was left on the screen"; fi
expect_line() {
  grep -qxF -- "$1" <<<"$out" || fail "missing line on the screen: $1"
}
expect_line "[f1] Bucket: b1 | Name: Ada | Articles: 200"
expect_line "Export completed for bucket: b1 (f1)"
expect_line "Total articles streamed: 200"
expect_line "All exports completed!"
expect_line "EXIT=0"
grep -qE '^bucketpress: 1 site exported, 200 pages: [0-9]+ written, [0-9]+ unchanged, 0 removed, 0 failed, [0-9.]+ s \([0-9]+ pages/s\)$' \
  <<<"$out" || fail "missing summary line"

# Standard error a pipe, standard output still the terminal: the pipe gets
# the summary alone, without any terminal control character.
rm "$work/inject/footer.php"
printf '<footer/>' >"$work/inject/footer.php"
tmux respawn-window -k -t "$session" \
  "cd '$work' && { ./bucketpress 2>&1 1>&3 | cat >err.txt; } 3>&1; echo PIPED; sleep 30"
await '^PIPED$'
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || { cat -A "$work/err.txt"; fail "standard error holds more than the summary"; }
grep -qE '^bucketpress: 1 site exported, 200 pages: [0-9]+ written, [0-9]+ unchanged, 0 removed, 0 failed, [0-9.]+ s \([0-9]+ pages/s\)$' \
  "$work/err.txt" || { cat -A "$work/err.txt"; fail "the piped summary is not as expected"; }
echo "progress in a terminal: ok"
