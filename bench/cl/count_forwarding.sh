#!/usr/bin/env bash
# count_forwarding.sh [BUILD-DIR]: instructions per call of clSetKernelArg and
# of a clRetainKernel/clReleaseKernel pair, through the forwarding function
# and straight into the driver's entry point, counted by callgrind inside
# measured_calls only. Two loop lengths cancel the fixed cost of the loop.
set -euo pipefail
build=${1:-build}
program=$build/bench/cl/cl_forward_count
short=2000
long=4000

count() {  # call road n -> instructions inside measured_calls
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=measured_calls \
    "$program" "$1" "$2" "$3" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

for call in setarg retainrelease; do
  declare -A per_call
  for road in direct forward; do
    a=$(count "$call" "$road" "$short")
    b=$(count "$call" "$road" "$long")
    per_call[$road]=$(( (b - a) / (long - short) ))
  done
  # One loop step is one call of clSetKernelArg, or a pair of calls.
  unit=call
  [ "$call" = retainrelease ] && unit=pair
  printf '%-14s direct %4d  forward %4d  extra %3d instructions per %s\n' \
    "$call" "${per_call[direct]}" "${per_call[forward]}" "$(( per_call[forward] - per_call[direct] ))" "$unit"
  unset per_call
done
