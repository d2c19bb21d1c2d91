#!/usr/bin/env bash
# Runs the README's local S3 example exactly as it stands, the way a script
# would (no terminal, standard input /dev/null), in a scratch copy of the
# layout it expects: tests/s3rver, the demo project with its database, and
# the binary at build-release/bucketpress. Passes when the demo's three
# sites are deployed and the background server has stopped again.
#   tests/s3rver/readme_example_test.sh BINARY
set -euo pipefail
source "$(dirname "$0")/../time_scale.sh"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
cleanup() {
  pkill -f "serve.js --directory /tmp/bucketpress-s3" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "readme example: $*" >&2; exit 1; }

# The block between the marker and the end of its code fence.
block="$(awk '/<!-- local-s3-example/ {on = 1; next}
              on && /^```sh$/ {inside = 1; next}
              inside && /^```$/ {exit}
              inside {print}' "$repo/README.md")"
[ -n "$block" ] || fail "no example block found in README.md"

mkdir -p "$work/tests" "$work/examples" "$work/build-release"
ln -s "$repo/tests/s3rver" "$work/tests/s3rver"
cp -r "$repo/examples/demo" "$work/examples/demo"
rm -rf "$work/examples/demo/out" "$work/examples/demo/data"
python3 "$work/examples/demo/make_demo_db.py" --out "$work/examples/demo/data/demo.db" >/dev/null
ln -s "$binary" "$work/build-release/bucketpress"
rm -rf /tmp/bucketpress-s3 /tmp/bucketpress-s3.log

out="$(cd "$work" && timeout $((300 * scale)) bash -e -c "$block" </dev/null 2>&1)" ||
  { echo "$out" >&2; fail "the example failed"; }
for site in modern-home modern-garden modern-kitchen; do
  grep -qE "^Deployed $site: [0-9]+ uploaded" <<<"$out" || { echo "$out" >&2; fail "$site was not deployed"; }
done
# The example's kill $! ends the server; node may take a moment to exit.
for _ in $(seq $((100 * scale))); do
  pgrep -f "serve.js --directory /tmp/bucketpress-s3" >/dev/null || break
  sleep 0.1
done
if pgrep -f "serve.js --directory /tmp/bucketpress-s3" >/dev/null; then
  fail "the server still runs after kill \$!"
fi
echo "readme example: ok"
