#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get (as a
# user would: "apt-get install ./bucketpress_<version>_amd64.deb"), and checks
# the installed tool: -version from PATH, the man page, the bash completion,
# the README's five-minute project run with the bucketpress of PATH (its
# -serve loads the installed preview module), and that every shared library
# the binary and the module load comes from a package the package depends
# on. Then removes the package again, leaving the machine as
# it was. Needs root or sudo; refuses to run where bucketpress is installed
# already, so that it never replaces or removes an installation of the user.
#   tests/packaging/package_test.sh [BUILD_DIR]
# BUILD_DIR is packaged as it stands (CI passes the tests' build/, which is
# built already); without it, scripts/package.sh makes a Release build.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "package test: $*" >&2; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${Status}' bucketpress 2>/dev/null | grep -q "install ok installed"; then
  fail "bucketpress is installed on this machine already; remove it first (apt-get remove bucketpress)"
fi
[ ! -e /usr/bin/bucketpress ] || fail "/usr/bin/bucketpress exists and belongs to no package"

deb="$("$repo/scripts/package.sh" "$@" | tail -n 1)"
[ -f "$deb" ] || fail "scripts/package.sh made no package"
case "$(basename "$deb")" in
  bucketpress_*_amd64.deb) ;;
  *) fail "the package is named $(basename "$deb"), not bucketpress_<version>_amd64.deb" ;;
esac

cleanup() { $sudo apt-get remove -y -qq bucketpress </dev/null >/dev/null 2>&1 || true; }
trap cleanup EXIT
$sudo apt-get install -y -qq "$deb" </dev/null >/dev/null || fail "apt-get install $deb failed"

[ "$(command -v bucketpress)" = /usr/bin/bucketpress ] || fail "bucketpress is not on PATH as /usr/bin/bucketpress"
version="$(bucketpress -version)"
[[ "$version" =~ ^bucketpress\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "-version printed: $version"
[[ "$(basename "$deb")" == "bucketpress_${version#bucketpress }_amd64.deb" ]] ||
  fail "the package's version is not the tool's ($version)"

# The man page lists every option of -h; the completion completes options.
page=/usr/share/man/man1/bucketpress.1
[ -f "$page" ] || fail "no man page at $page"
for option in $(bucketpress -h 2>&1 | awk '/^  -/ {print $1}'); do
  grep -qF -- ".B ${option//-/\\-}" "$page" || fail "the man page lacks the option $option"
done
completion=/usr/share/bash-completion/completions/bucketpress
[ -f "$completion" ] || fail "no bash completion at $completion"
got="$(bash -c "source $completion; COMP_WORDS=(bucketpress -wri); COMP_CWORD=1; _bucketpress;
  echo \"\${COMPREPLY[*]}\"")"
[ "$got" = "-write-all" ] || fail "the completion of -wri is \"$got\", not -write-all"

# Every library the binary and its preview module link comes from a package
# it depends on (the libraries those load come with their own packages'
# dependencies).
module="$(dpkg -L bucketpress | grep '/bucketpress/bucketpress-preview\.so$' || true)"
[ -f "$module" ] || fail "the package installs no preview module (bucketpress-preview.so)"
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/[ (].*//')"
for file in /usr/bin/bucketpress "$module"; do
  needed="$(readelf -d "$file" | awk '/\(NEEDED\)/ {gsub(/[][]/, "", $5); print $5}')"
  [ -n "$needed" ] || fail "readelf finds no library that $file links"
  for name in $needed; do
    lib="$(ldd "$file" | awk -v name="$name" '$1 == name {print $3}')"
    [[ "$lib" == /* ]] || fail "$name, which $file links, is not found"
    # dpkg knows a file by the path its package gives, which a merged /usr
    # may reach by another.
    real="$(readlink -f "$lib")"
    owner=""
    for path in "$lib" "$real" "${real#/usr}" "/usr$lib"; do
      owner="$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)" && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "$lib belongs to no package"
    grep -qx -- "$owner" <<<"$depends" || fail "$lib is of $owner, which the package does not depend on"
  done
done
grep -qx libcurl4 <<<"$depends" || fail "the package does not depend on libcurl4, which -deploy loads"

# The README's five-minute project, with the installed tool.
"$repo/tests/readme/minimal_project_test.sh" "$(command -v bucketpress)" >/dev/null ||
  fail "the README's five-minute project failed with the installed tool"

cleanup
trap - EXIT
[ ! -e /usr/bin/bucketpress ] || fail "apt-get remove left /usr/bin/bucketpress"
[ ! -e "$page" ] && [ ! -e "$completion" ] || fail "apt-get remove left the man page or the completion"
[ ! -e "$module" ] || fail "apt-get remove left $module"
echo "package test: ok ($(basename "$deb"))"
