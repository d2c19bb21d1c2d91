#!/usr/bin/env bash
# Installs what is missing, builds the tool, runs it on a project folder and
# says where the sites were written.
#   scripts/run.sh PROJECT_FOLDER [options...]
#   scripts/run.sh --help
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'USAGE'
usage: scripts/run.sh PROJECT_FOLDER [options...]

Installs what is missing (Debian packages), builds bucketpress in build-release/
and runs it in PROJECT_FOLDER, which holds config.json, CREATE.csv, templates/
and the data folder (see README.md). The options are the tool's own, for
example -workers 2 or -interactive; scripts/run.sh PROJECT_FOLDER -h lists them.
Ends with the tool's exit status: 0 when everything was written, 1 when
something failed (see the warnings and the summary), 2 on an option error.
USAGE
}

case "${1:-}" in
  -h | -help | --help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
[ -d "$1" ] || { echo "scripts/run.sh: no such folder: $1" >&2; exit 2; }
project="$(cd "$1" && pwd)"
shift

"$repo/scripts/setup.sh" jq
cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build-release" -j2 --target bucketpress
# The tool finds its project root from the working directory when config.json
# is not beside the binary.
cd "$project"
status=0
"$repo/build-release/bucketpress" "$@" || status=$?

# Options that print something and end, check or preview export nothing
# into the export folder.
for arg in "$@"; do
  case "$arg" in
    -h | --h | -help | --help | -version* | --version* | -list-templates* | --list-templates* | \
      -check* | --check* | -serve* | --serve*)
      exit "$status" ;;
  esac
done
if [ "$status" -le 1 ]; then
  # The export folder as the tool takes it: "export_folder" of config.json (any
  # letter case, the last one given) under the project folder, cleaned.
  folder="$(jq -r '[to_entries[] | select(.key | ascii_downcase == "export_folder")] | last | .value // ""' \
    config.json 2>/dev/null)" || exit "$status"
  echo "Sites written to $(realpath -sm -- "$project/$folder")"
fi
exit "$status"
