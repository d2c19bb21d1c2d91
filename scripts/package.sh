#!/usr/bin/env bash
# Builds the Debian package of bucketpress: the tool, its man page and its
# bash completion, with the packages of the libraries it needs declared, so
# that "apt-get install ./bucketpress_<version>_amd64.deb" installs them too.
#   scripts/package.sh [BUILD_DIR]
# BUILD_DIR: build-release (a Release build, made when missing) unless given;
# a build folder configured otherwise (the tests' build/) is packaged as it is.
# Prints the package's path on its last line.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-$repo/build-release}")"
# dpkg-dev: dpkg-shlibdeps, which finds the packages of the linked libraries;
# file: CPack's Debian generator looks at the packaged files with it (a minimal
# Debian has none).
"$repo/scripts/setup.sh" dpkg-dev file
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBP_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j2 --target bucketpress manpage
(cd "$dir" && cpack -G DEB -B "$dir/package" >/dev/null)
deb="$(ls -t "$dir"/package/bucketpress_*.deb | head -n 1)"
echo "$deb"
