#!/usr/bin/env bash
# count_exports.sh [BUILD-DIR]: instructions that an exported entry point adds
# to the driver's own, with nothing recorded: clSetKernelArg per call and a
# clRetainKernel/clReleaseKernel pair, counted by callgrind inside
# measured_calls only; two loop lengths cancel the loop's fixed cost.
set -euo pipefail
program=${1:-build}/bench/exports/exports_count
instructions() {  # call road n
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=measured_calls \
    "$program" "$@" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}
per_step() {  # call road -> instructions per loop step
  local a b
  a=$(instructions "$1" "$2" 2000)
  b=$(instructions "$1" "$2" 4000)
  echo $(((b - a) / 2000))
}
for call in setarg retainrelease; do
  direct=$(per_step "$call" direct)
  exported=$(per_step "$call" export)
  unit=call
  [ "$call" = retainrelease ] && unit=pair
  printf '%-14s direct %4d  export %4d  extra %3d instructions per %s\n' \
    "$call" "$direct" "$exported" "$((exported - direct))" "$unit"
done
