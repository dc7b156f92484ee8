#!/usr/bin/env bash
# [ROUNDS=N] count_exports.sh [BUILD-DIR]: instructions that an exported
# entry point adds to the driver's own, counted by callgrind inside
# measured_calls only; two loop lengths cancel the loop's fixed cost.
# - Nothing recorded: clSetKernelArg per call and a clRetainKernel/
#   clReleaseKernel pair, beside the same calls straight into the driver.
# - Recording: the shared workload of set-argument + launch pairs through
#   the exported entry points, into a pushed node against nothing pushed:
#   the extra instructions per call are the cost of recording; the release
#   of the recorded node is counted on its own (measured_release), per
#   command. Then the heap a recorded command keeps (no callgrind).
set -euo pipefail
program=${1:-build}/bench/exports/exports_count
instructions() {  # function call road n
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$1" \
    "$program" "${@:2}" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}
per_step() {  # call road short long [function] -> instructions per loop step
  local a b
  a=$(instructions "${5:-measured_calls}" "$1" "$2" "$3")
  b=$(instructions "${5:-measured_calls}" "$1" "$2" "$4")
  echo $(((b - a) / ($4 - $3)))
}
for call in setarg retainrelease; do
  direct=$(per_step "$call" direct 2000 4000)
  exported=$(per_step "$call" export 2000 4000)
  unit=call
  [ "$call" = retainrelease ] && unit=pair
  printf '%-14s direct %4d  export %4d  extra %3d instructions per %s\n' \
    "$call" "$direct" "$exported" "$((exported - direct))" "$unit"
done
# Per pair, then per call (two calls a pair). The driver's own count moves
# by a few per cent from run to run (its threads), so the recorded pairs are
# counted ROUNDS times (default 5) and the medians given, with the range of
# the extra.
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
rounds=${ROUNDS:-5}
unrecorded_all=() recorded_all=() extra_all=()
for ((round = 0; round < rounds; ++round)); do
  u=$(per_step pairs unrecorded 2000 4000)
  r=$(per_step pairs recorded 2000 4000)
  unrecorded_all+=("$((u / 2))") recorded_all+=("$((r / 2))") extra_all+=("$(((r - u) / 2))")
done
release=$(per_step pairs recorded 2000 4000 measured_release)
extras=$(printf '%s\n' "${extra_all[@]}" | sort -n | tr '\n' ' ')
printf 'recorded pairs unrecorded %5d  recorded %5d  extra %4d instructions per call (medians of %d; extras %s); release %3d per command\n' \
  "$(printf '%s\n' "${unrecorded_all[@]}" | median)" "$(printf '%s\n' "${recorded_all[@]}" | median)" \
  "$(printf '%s\n' "${extra_all[@]}" | median)" "$rounds" "${extras% }" "$((release / 2))"
printf 'recorded heap  %s\n' "$("$program" heap 100000)"
