#!/usr/bin/env bash
# count_core.sh [BUILD-DIR] [large]: instructions per object of loading and saving a
# program of marker commands (beside a memcpy of the same record stream), at
# three program sizes, and instructions per filtered-out VQDebug_Printf call
# (beside a call of an empty function with the same arguments), counted by
# callgrind inside measured_calls only. Two lengths cancel the fixed cost.
# With "large", a program of 1,000,000 markers too (some minutes more).
set -euo pipefail
build=${1:-build}
program=$build/bench/core/bench_core_count

count() {  # what n -> instructions inside measured_calls
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=measured_calls \
    "$program" "$1" "$2" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

per_unit() {  # what short long -> instructions per unit
  local a b
  a=$(count "$1" "$2")
  b=$(count "$1" "$3")
  echo $(( (b - a) / ($3 - $2) ))
}

all=("1000 2000" "10000 20000" "100000 200000")
if [[ ${2:-} == large ]]; then all+=("1000000 2000000"); fi
for sizes in "${all[@]}"; do
  set -- $sizes
  printf 'objects %-7s load %5d  save %5d  memcpy %3d instructions per object\n' "$1" \
    "$(per_unit load "$1" "$2")" "$(per_unit save "$1" "$2")" "$(per_unit memcpy "$1" "$2")"
done
printf 'filtered log    VQDebug_Printf %3d  empty call %3d instructions per call\n' \
  "$(per_unit log 2000 4000)" "$(per_unit call 2000 4000)"
