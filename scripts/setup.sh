#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# Non-interactive and idempotent; needs no standard input.
#   scripts/setup.sh [PACKAGE | COMMAND:PACKAGE ...]
# Extra arguments name more packages for one script's needs; COMMAND:PACKAGE
# installs PACKAGE only when COMMAND is not found (it may come from elsewhere).
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config ccache tmux sqlite3 libsqlite3-dev libre2-dev libfmt-dev
  nlohmann-json3-dev libsimdjson-dev libutf8proc-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libpugixml-dev
  libxxhash-dev  # content hashes of the manifests that tell unchanged files
  libcpp-httplib-dev  # the preview server of -serve
  libxml2-dev  # the tests and the sitemap fuzz target parse sitemaps with libxml2
  libxml2-utils  # xmllint: the tests check sitemaps and feeds with it
  time)  # time: peak memory in bench/run_export_bench.sh

missing=()
for p in "${packages[@]}" "$@"; do
  case "$p" in
    *:*) command -v "${p%%:*}" >/dev/null 2>&1 || missing+=("${p#*:}") ;;
    *) dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p") ;;
  esac
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  install() { $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null; }
  # A package index fetched within the hour (by the script before this one,
  # in a run of several) is used as it is; the index is fetched again when
  # it is older, or when the install fails with it.
  if [ -n "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -60 2>/dev/null | head -n 1)" ] &&
    install; then
    exit 0
  fi
  $sudo apt-get update -qq </dev/null
  install
fi
