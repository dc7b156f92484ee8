#!/usr/bin/env bash
# Runs every test: the normal build, the sanitizer build and a short fuzz run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/build.sh" build
ctest --test-dir "$here/build" -j "$jobs" --output-on-failure

"$here/scripts/build.sh" build-asan -DTARV_SANITIZE=ON -DTARV_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-asan" -j "$jobs" --output-on-failure -LE nosan

if command -v clang++ >/dev/null; then
  "$here/scripts/build.sh" build-fuzz -DTARV_FUZZ=ON -DTARV_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ctest --test-dir "$here/build-fuzz" -j "$jobs" --output-on-failure -L fuzz
fi
