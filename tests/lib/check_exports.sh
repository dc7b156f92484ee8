#!/bin/sh
# check_exports.sh LIB: the library exports only its interface and needs
# nothing beyond the C, math and dynamic-loader libraries.
set -eu
lib=$1
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt | grep -v -E \
  '^(VQ[A-Za-z]*_[A-Za-z0-9_]+|Tarv_[A-Za-z0-9_]+|cl[A-Z][A-Za-z0-9]+|VQSysTrace_(Init|Exit)\(\)|VQ::CStream::.*|(typeinfo|typeinfo name|vtable) for VQ::CStream)$' || true)
if [ -n "$bad" ]; then
  echo "unexpected exports:"; echo "$bad"; exit 1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -E '^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|ld-linux-x86-64\.so\.2)$' || true)
if [ -n "$needed" ]; then
  echo "unexpected libraries needed:"; echo "$needed"; exit 1
fi
nm -D --defined-only "$lib" | grep -q ' VQDebug_Printf$'
echo "exports ok"
