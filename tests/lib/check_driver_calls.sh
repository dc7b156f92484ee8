#!/bin/sh
# check_driver_calls.sh EXPORTS-OBJECT OBJECT...: the library reaches the
# driver only through its forwarding functions. No object refers to a global
# OpenCL symbol (cl followed by a capital), and only the object of the
# exported entry points defines such symbols. NM names the nm to use.
set -eu
exports=$1
shift
status=0
for object in "$@"; do
  refs=$("${NM:-nm}" -u "$object" | awk '{print $NF}' | grep -E '^cl[A-Z]' || true)
  if [ -n "$refs" ]; then
    echo "$(basename "$object") refers to global OpenCL symbols:"; echo "$refs"; status=1
  fi
  [ "$object" = "$exports" ] && continue
  defs=$("${NM:-nm}" --defined-only -g "$object" | awk '{print $NF}' | grep -E '^cl[A-Z]' || true)
  if [ -n "$defs" ]; then
    echo "$(basename "$object") defines global OpenCL symbols:"; echo "$defs"; status=1
  fi
done
[ $status -eq 0 ] && echo "driver calls ok"
exit $status
