#!/usr/bin/env bash
# aarch64-deps.sh DIR: unpacks the target's Java runtime from Debian's arm64
# package into DIR/jre (once) and prints that folder. Needs the arm64
# architecture in apt's lists (dpkg --add-architecture arm64; apt-get update).
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
jre=$dir/root/usr/lib/jvm/java-17-openjdk-arm64
if [ ! -f "$jre/lib/server/libjvm.so" ]; then
  rm -rf "$dir/download" && mkdir -p "$dir/download"
  if ! (cd "$dir/download" && apt-get download -q openjdk-17-jre-headless:arm64 >&2); then
    echo "no arm64 Java runtime: run dpkg --add-architecture arm64 && apt-get update as root" >&2
    exit 1
  fi
  dpkg-deb -x "$dir"/download/openjdk-17-jre-headless_*_arm64.deb "$dir/root"
  rm -rf "$dir/download"
fi
echo "$jre"
