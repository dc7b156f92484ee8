#!/usr/bin/env bash
# Runs every test: the normal build, the sanitizer build, the thread-sanitizer
# build of the shared-handle test, a short fuzz run and the AArch64 cross build
# under qemu-user. JOBS sets the parallel jobs (default: nproc).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
# The sources match .clang-format.
bash "$here/scripts/check-format.sh"

"$here/scripts/build.sh" build
ctest --test-dir "$here/build" -j "$jobs" --output-on-failure

"$here/scripts/build.sh" build-asan -DTARV_SANITIZE=ON -DTARV_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-asan" -j "$jobs" --output-on-failure -LE nosan

# The thread sanitizer over the test of threads sharing one handle: only the
# library and that test are built.
cmake -S "$here" -B "$here/build-tsan" -G Ninja -DTARV_SANITIZE=thread -DTARV_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-tsan" -j "$jobs" --target api_threads
ctest --test-dir "$here/build-tsan" -R '^api_threads$' --output-on-failure

if command -v clang++ >/dev/null; then
  "$here/scripts/build.sh" build-fuzz -DTARV_FUZZ=ON -DTARV_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ctest --test-dir "$here/build-fuzz" -j "$jobs" --output-on-failure -L fuzz
fi

# The AArch64 cross build; its tests run under qemu-user (at the end), all but
# those that need the real OpenCL driver, a Java VM or the kernel's binfmt_misc.
jre=$(bash "$here/scripts/aarch64-deps.sh" "$here/build-aarch64/deps")
"$here/scripts/build.sh" build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-aarch64.cmake" \
  -DTARV_BENCHMARKS=OFF -DTARV_TARGET_JRE="$jre"

# Record streams saved just now by each build, loaded by the other.
fresh=$here/build-aarch64/fresh-streams
rm -rf "$fresh" && mkdir -p "$fresh"
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
"$here/build/tests/core/write_stream_files" "$fresh"
"${qemu[@]}" "$here/build-aarch64/tests/core/write_stream_files" "$fresh"
STREAM_FILE_DIRS=$fresh "$here/build/tests/core/core_stream_files" --gtest_brief=1
STREAM_FILE_DIRS=$fresh "${qemu[@]}" "$here/build-aarch64/tests/core/core_stream_files" --gtest_brief=1

# Last, so that its summary closes the run.
ctest --test-dir "$here/build-aarch64" -j "$jobs" --output-on-failure -LE 'pocl|jvm|needs-binfmt'
