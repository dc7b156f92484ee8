#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (as root) and builds
# the whole tree into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  bash "$here/scripts/install-packages.sh"
fi
"$here/scripts/build.sh" build
