#!/bin/sh
# roads.sh CLIENT LIBTARV: the unmodified client prints the same
# directly, with libtarv preloaded and with libtarv in place of
# libOpenCL.so.1; on both roads its OpenCL calls bind to libtarv, under the
# system loader's symbol versions, without warnings from the dynamic loader.
# A folder that also offers libtarv as libOpenCL.so, the last driver name,
# does not make the library its own driver.
set -u
client=$1
lib=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inplace" "$work/selfish"
ln -s "$lib" "$work/inplace/libOpenCL.so.1"
ln -s "$lib" "$work/selfish/libOpenCL.so.1"
ln -s "$lib" "$work/selfish/libOpenCL.so"
fail=0

run() {  # name env... -> runs the client, output in $work/name.out, errors in $work/name.err
  name=$1; shift
  env "$@" "$client" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}

run direct
run preload LD_PRELOAD="$lib"
run inplace LD_LIBRARY_PATH="$work/inplace"
for road in preload inplace; do
  if ! cmp -s "$work/direct.out" "$work/$road.out" || ! cmp -s "$work/direct.status" "$work/$road.status"; then
    echo "$road: the client's results differ from a direct run:"
    diff "$work/direct.out" "$work/$road.out"
    fail=1
  fi
  if grep -q "version" "$work/$road.err"; then
    echo "$road: the dynamic loader warned:"; cat "$work/$road.err"; fail=1
  fi
done
[ "$(cat "$work/direct.status")" = 0 ] || { echo "the direct run failed:"; cat "$work/direct.out"; fail=1; }

# Each road really reaches libtarv: the client's calls bind to it.
base=$(basename "$lib")
bound() {  # road env... -> the binding of clCreateBuffer
  road=$1; shift
  env LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/$road.bindings" "$@" "$client" >/dev/null 2>&1
  cat "$work/$road.bindings".* | grep "binding file $client " | grep "clCreateBuffer'"
}
b=$(bound preload LD_PRELOAD="$lib")
echo "$b" | grep -q "to $lib .*\[OPENCL_1.0\]" || { echo "preload: clCreateBuffer bound elsewhere: $b"; fail=1; }
b=$(bound inplace LD_LIBRARY_PATH="$work/inplace")
echo "$b" | grep -q "to $work/inplace/libOpenCL.so.1 .*\[OPENCL_1.0\]" ||
  { echo "in place: clCreateBuffer bound elsewhere: $b"; fail=1; }

# libOpenCL.so in the same folder is this library again: it is passed over,
# so there is no driver, and the client hears so instead of hanging.
run selfish LD_LIBRARY_PATH="$work/selfish"
if ! grep -q "clGetPlatformIDs failed: -5" "$work/selfish.out"; then
  echo "selfish folder: unexpected outcome (status $(cat "$work/selfish.status")):"; cat "$work/selfish.out"; fail=1
fi
[ $fail -eq 0 ] && echo "roads ok ($base)"
exit $fail
