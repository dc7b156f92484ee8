#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (as root) and builds
# the whole tree into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture arm64
  apt-get update
  xargs apt-get install -y --no-install-recommends < "$here/scripts/apt-packages.txt"
fi
"$here/scripts/build.sh" build
