#!/usr/bin/env bash
# Installs what is missing, builds the tool, and runs it on a project folder.
#   scripts/run.sh PROJECT_FOLDER [options...]
# The options are the tool's own (see README.md), for example -workers 2.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/setup.sh"

if [ $# -lt 1 ]; then
  echo "usage: scripts/run.sh PROJECT_FOLDER [options...]" >&2
  echo "A project folder holds config.json, CREATE.csv, templates/ and the data folder (see README.md)." >&2
  exit 2
fi
project="$(cd "$1" && pwd)"
shift

cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build-release" -j2 --target bucketpress
# The tool finds its project root from the working directory when config.json
# is not beside the binary.
cd "$project"
exec "$repo/build-release/bucketpress" "$@"
