#!/usr/bin/env bash
# The viewer's checks: installs Chromium and the node packages, runs the file-reader tests, builds
# the page and runs it in Chromium on the converted sample. Needs the converter built first
# (./build/src/driver/fbxbake from the project root; FBXBAKE=path points elsewhere).
set -euo pipefail
cd "$(dirname "$0")"

export DEBIAN_FRONTEND=noninteractive
missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  # Shared machines serialise apt through this lock.
  flock /tmp/apt.lock apt-get update -qq
  flock /tmp/apt.lock apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

npm ci --no-audit --no-fund
echo "-- file readers"
npm test
echo "-- the corpus's conversions, read by the viewer"
npm run test:corpus
echo "-- build, then the page in Chromium"
npm run test:browser
