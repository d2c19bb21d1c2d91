#!/usr/bin/env bash
# Installs s3rver into tests/s3rver/node_modules from the committed lock file
# (npm ci), unless that lock file is already what is installed. Needs node
# and npm (scripts/setup.sh node:nodejs npm:npm).
set -euo pipefail
cd "$(dirname "$0")"
if ! cmp -s package-lock.json node_modules/.bp-installed-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.bp-installed-lock
fi
