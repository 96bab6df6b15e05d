#!/usr/bin/env bash
# fuzz/run.sh BUILD [SECONDS [TARGET...]]
# Runs each fuzz target (y4m and frame, or those named) for SECONDS seconds
# (default 60), starting from the seeds in fuzz/corpus and keeping what it
# finds in BUILD/corpus. Prints each target's executions, executions per
# second and coverage; a crash, a leak or a broken invariant fails the run
# and leaves the input in BUILD.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
targets=("${@:3}")
[[ ${#targets[@]} -gt 0 ]] || targets=(y4m frame)
here=$(cd "$(dirname "$0")" && pwd)

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzz-$target.log"
  dict=()
  [[ -f "$here/$target.dict" ]] && dict=(-dict="$here/$target.dict")
  echo "fuzzing $target for ${seconds}s (log: $log)"
  # The y4m reader may take no more memory than the bytes that have arrived
  # justify: no single allocation of 64 MiB or more from inputs of a few KiB.
  limit=()
  [[ $target == y4m ]] && limit=(-malloc_limit_mb=64)
  if ! (cd "$build" && "./kestrova_fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      "${dict[@]}" "${limit[@]}" "$corpus" "$here/corpus/$target") > "$log" 2>&1; then
    status=1
    echo "kestrova_fuzz_$target failed:"
    tail -n 40 "$log"
  fi
  awk -v t="$target" '
    /^stat::number_of_executed_units:/ { runs = $2 }
    /^stat::average_exec_per_sec:/ { rate = $2 }
    /^stat::peak_rss_mb:/ { rss = $2 }
    /\tDONE / { for (i = 1; i <= NF; ++i) if ($i == "cov:") cov = $(i + 1) }
    END { printf "%s: %d executions, %d per second, coverage %s, peak %s MiB\n", t, runs, rate, cov, rss }
  ' "$log"
done
exit $status
