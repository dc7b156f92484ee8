#!/bin/sh
# check_exports.sh LIB ENTRY-LIST [SYSTEM-OPENCL-LOADER]: the library exports
# only its interface, needs nothing beyond the C, math and dynamic-loader
# libraries, exports exactly the OpenCL entry points of ENTRY-LIST, and
# gives each the symbol version under which the system's OpenCL loader (when
# given and present) defines it.
set -eu
lib=$1
entries=$2
loader=${3:-}
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | c++filt | grep -v -E \
  '^(VQ[A-Za-z]*_[A-Za-z0-9_]+|Tarv_[A-Za-z0-9_]+|cl[A-Z][A-Za-z0-9]+|VQSysTrace_(Init|Exit)\(\)|VQ::CStream::.*|(typeinfo|typeinfo name|vtable) for VQ::CStream|TARV_1\.0|OPENCL_[12]\.[0-9])$' || true)
if [ -n "$bad" ]; then
  echo "unexpected exports:"; echo "$bad"; exit 1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -E '^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1)$' || true)
if [ -n "$needed" ]; then
  echo "unexpected libraries needed:"; echo "$needed"; exit 1
fi
nm -D --defined-only "$lib" | grep -q ' VQDebug_Printf@'

# The OpenCL entry points: name and version, one a line, sorted.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cl_exports() {  # LIB -> "name version" of its defined cl* functions
  objdump -T "$1" | awk '$2 ~ /g/ && $4 == ".text" && $NF ~ /^cl[A-Z]/ {print $NF, $(NF-1)}' | sort
}
cl_exports "$lib" >"$tmp/ours"
sed -n 's/^CL_ENTRY[A-Z_]*([A-Z_]*, [^,]*, \(cl[A-Za-z0-9]*\),.*/\1/p' "$entries" | sort >"$tmp/listed"
cut -d' ' -f1 "$tmp/ours" >"$tmp/names"
if ! cmp -s "$tmp/names" "$tmp/listed"; then
  echo "OpenCL exports differ from the entry list:"; diff "$tmp/listed" "$tmp/names" || true; exit 1
fi
[ "$(wc -l <"$tmp/listed")" -eq 101 ] || { echo "the entry list does not hold 101 entry points"; exit 1; }
if [ -n "$loader" ] && [ -e "$loader" ]; then
  cl_exports "$loader" >"$tmp/theirs"
  # Names the loader does not define stay in the library's own version.
  expected=$(join -a 1 -e TARV_1.0 -o 0,2.2 "$tmp/names" "$tmp/theirs")
  if [ "$expected" != "$(cat "$tmp/ours")" ]; then
    echo "OpenCL symbol versions differ from the system loader's:"
    echo "$expected" | diff - "$tmp/ours" || true
    exit 1
  fi
fi
echo "exports ok"
