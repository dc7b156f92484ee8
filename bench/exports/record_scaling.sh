#!/usr/bin/env bash
# record_scaling.sh [BUILD-DIR] [REPETITIONS]: time per call of the shared
# set-argument + launch workload at 10k and at 1M calls in one node, recorded
# and unrecorded (interleaved repetitions, medians of the calling thread's
# CPU time: the launched kernels run on the driver's own threads), the
# ratio 1M/10k of each, and the heap a recorded command keeps.
set -euo pipefail
program=${1:-build}/bench/exports/exports_bench
repetitions=${2:-5}
"$program" --benchmark_filter='BM_Launches/.*/(10000|1000000)$' \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '
    $1 ~ /_median"?$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
      split(name, part, "/")   # BM_Launches road calls
      ms[part[2] "/" part[3]] = $4
      heap[part[2] "/" part[3]] = $NF
    }
    END {
      for (r = 1; r <= 2; ++r) {
        road = r == 1 ? "unrecorded" : "recorded"
        small = ms[road "/10000"] * 1e6 / 10000; large = ms[road "/1000000"] * 1e6 / 1000000
        printf "%-10s 10k %7.1f ns/call  1M %7.1f ns/call  1M/10k %.2fx  heap %.1f bytes/command at 1M\n",
          road, small, large, large / small, heap[road "/1000000"]
      }
    }'
