#!/usr/bin/env bash
# count_stream.sh [BUILD-DIR] [large]: instructions per object of loading a
# real recording of set-argument + launch pairs and of saving it
# (Tarv_GetBufferSize + Tarv_SaveToBuffer), the recording as made and the
# same loaded, beside memcpy of its bytes, counted by callgrind inside
# measured_calls only; 20,000 and 40,000 pairs cancel the fixed cost. Then
# the load's simulated last-level cache misses per object at 10,000 pairs and
# (with "large") at 1,000,000 pairs.
set -euo pipefail
build=${1:-build}
program=$build/bench/exports/exports_stream_count
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

run() {  # out-file valgrind-options... -- program-arguments...
  local out=$1 options=()
  shift
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=measured_calls "${options[@]}" \
    "$program" "$@" >/dev/null 2>&1
}
total() {  # event out-file -> the event's total inside measured_calls
  awk -v e="$1" '/^events:/ {for (i = 2; i <= NF; ++i) if ($i == e) c = i - 1} /^summary:/ {print $(c + 1)}' "$2"
}
objects() { echo $((2 * $1 + $1 / 1000 + 2)); }  # the pairs, a finish per 1000 and the last, the node

instructions() {  # program-arguments... -> instructions
  run "$tmp/out" -- "$@"
  total Ir "$tmp/out"
}
per_object() {  # what small-argument large-argument -> instructions per object
  local a b
  a=$(instructions "$1" "$2")
  b=$(instructions "$1" "$3")
  echo $(((b - a) / ($(objects 40000) - $(objects 20000))))
}

for pairs in 20000 40000; do "$program" write "$pairs" "$tmp/$pairs.bin" 2>/dev/null; done
printf 'load         %5d  memcpy %2d instructions per object\n' \
  "$(per_object load "$tmp/20000.bin" "$tmp/40000.bin")" "$(per_object memcpy "$tmp/20000.bin" "$tmp/40000.bin")"
printf 'save loaded  %5d\n' "$(per_object saveloaded "$tmp/20000.bin" "$tmp/40000.bin")"
printf 'save made    %5d\n' "$(per_object savemade 20000 40000)"

misses() {  # pairs -> simulated last-level misses per object of the load
  "$program" write "$1" "$tmp/misses.bin" 2>/dev/null
  run "$tmp/out" --cache-sim=yes -- load "$tmp/misses.bin"
  local all=$(($(total ILmr "$tmp/out") + $(total DLmr "$tmp/out") + $(total DLmw "$tmp/out")))
  awk -v m="$all" -v n="$(objects "$1")" 'BEGIN {printf "%.1f", m / n}'
}
sizes=(10000)
if [[ ${2:-} == large ]]; then sizes+=(1000000); fi
for pairs in "${sizes[@]}"; do
  printf 'load %7d pairs: %s last-level misses per object\n' "$pairs" "$(misses "$pairs")"
done
