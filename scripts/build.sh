#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds DIR with
# JOBS parallel jobs (default: nproc).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
jobs=${JOBS:-$(nproc)}
cmake -S "$here" -B "$here/$dir" -G Ninja "$@" >/dev/null
cmake --build "$here/$dir" -j "$jobs"
