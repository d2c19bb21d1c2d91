#!/usr/bin/env bash
# The interactive dialogue in a real terminal: runs the tool inside a tmux
# session, waits for each prompt to appear on the screen before typing the
# answer, and checks the screen and the outcome.
#   tests/terminal/dialogue_tmux.sh PATH_TO_BUCKETPRESS
set -euo pipefail
source "$(dirname "$0")/../time_scale.sh"
binary="$1"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

work="$(mktemp -d)"
session="bp-dialogue-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/templates"
: >"$work/templates/bento.gohtml"
: >"$work/templates/modern.gohtml"
echo '{"split_size": 300, "memory": {"batch_size": 10}}' >"$work/config.json"
printf 'bucket,foldering,name\nb1,f1,Ada\n' >"$work/CREATE.csv"
# A database with no articles: the run streams nothing and ends well.
sqlite3 "$work/posts.db" "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT,
  images TEXT, ai_title TEXT, ai_content TEXT, created_at TEXT);"
cp "$binary" "$work/bucketpress"

tmux -f /dev/null new-session -d -s "$session" -x 120 -y 50 \
  "cd '$work' && ./bucketpress -interactive; echo EXIT=\$?; sleep 30"

screen() { tmux capture-pane -p -t "$session"; }
# Waits until the last non-empty line of the screen ends with the prompt $1
# (the screen keeps no trailing spaces).
await_prompt() {
  local prompt="${1% }"
  for _ in $(seq 1 $((100 * scale))); do
    if screen | grep -v '^$' | tail -n 1 | grep -qF -- "$prompt"; then return 0; fi
    sleep 0.1
  done
  echo "prompt did not appear: $1"
  screen
  exit 1
}
answer() { tmux send-keys -t "$session" -l -- "$1"; tmux send-keys -t "$session" Enter; }

await_prompt "Split size [300]: "
answer "250"
await_prompt "Template number [1-2] (default: modern): "
answer "1"
await_prompt "Workers [1]: "
answer "3"
await_prompt "Proceed with export? [Y/n]: "
answer ""
for _ in $(seq 1 $((100 * scale))); do
  screen | grep -q "EXIT=" && break
  sleep 0.1
done

out="$(screen)"
expect() {
  grep -qF -- "$1" <<<"$out" || { echo "missing on screen: $1"; echo "$out"; exit 1; }
}
expect "   Export Articles (C++)"
expect "Split size [300]: 250"
expect "   2. modern (current)"
expect "Split size : 250"
expect "Template   : bento"
expect "Workers    : 3"
expect "[f1] SKIPPED - no articles left"
expect "All exports completed!"
expect "EXIT=0"
echo "dialogue in a terminal: ok"
