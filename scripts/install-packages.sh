#!/usr/bin/env bash
# Installs the Debian packages the build needs (scripts/apt-packages.txt);
# run as root on Debian 12. arm64 joins apt's lists because the cross build
# unpacks the target's Java runtime.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture arm64
apt-get update
xargs apt-get install -y --no-install-recommends < "$here/scripts/apt-packages.txt"
