#!/usr/bin/env bash
# The kestrova command file to file beside cat and ffmpeg's deinterlacers,
# on woven y4m material at 720x480 and 1920x1080, reading from and writing to
# a tmpfs; and on the same frames at 10 bits (made from them by ffmpeg, as
# YUV4MPEG2 of more bits). Its analysis (--analyze, which reads the file
# and writes nothing) is timed beside the run at the same threads. Every command of a clip takes its turn in each
# round, and each figure is the median of its rounds; compare the figures of
# one run with each other, since the machine's speed varies.
#
# usage: bench/stream_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3;
#        BASELINE=BUILD_DIR)
# With BASELINE naming the build folder of another version of the command
# (say main's before a change), that one is timed too on the 8-bit frames,
# at one thread and at its default, and the ratio of the times is given.
# The material is made by ../shared/bench-material.sh when that script is
# there; otherwise MATERIAL_DIR must already hold it. Outputs go to a folder
# beside the material, which is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
rounds=${ROUNDS:-3}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

clips=(sd-testsrc2 sd-mandelpan hd-testsrc2 hd-mandelpan)
bench_material "${clips[@]}"
cpus=$(nproc)
threads_all=$((cpus < 32 ? cpus : 32))  # --threads takes at most 32
out=$(mktemp -d "$material/out.XXXXXX")
trap 'rm -rf "$out"' EXIT

kestrova=$build/kestrova
labels=(
  "cat IN > OUT"
  "kestrova --threads 1"
  "kestrova (default threads)"
  "kestrova --threads 2"
  "kestrova --threads 4"
  "kestrova --threads 8"
  "kestrova --threads $threads_all (all CPUs)"
  "ffmpeg pp=lb (one thread)"
  "ffmpeg bwdif (threaded)"
  "baseline --threads 1"
  "baseline (default threads)"
  "kestrova --analyze --threads 1"
  "kestrova --analyze (default threads)"
)
commands=(
  "cat IN > OUT"
  "$kestrova --quiet --threads 1 IN OUT"
  "$kestrova --quiet IN OUT"
  "$kestrova --quiet --threads 2 IN OUT"
  "$kestrova --quiet --threads 4 IN OUT"
  "$kestrova --quiet --threads 8 IN OUT"
  "$kestrova --quiet --threads $threads_all IN OUT"
  "ffmpeg -v error -y -threads 1 -i IN -vf pp=lb -pix_fmt yuv422p -f yuv4mpegpipe OUT"
  "ffmpeg -v error -y -i IN -vf bwdif=mode=send_frame -pix_fmt yuv422p -f yuv4mpegpipe OUT"
  "$baseline/kestrova --quiet --threads 1 IN OUT"
  "$baseline/kestrova --quiet IN OUT"
  "$kestrova --quiet --analyze --threads 1 IN > /dev/null"
  "$kestrova --quiet --analyze IN > /dev/null"
)
# The rows each kind of frames is timed with: the 8-bit ones all (the
# baseline's where there is one), the 10-bit ones against cat and the
# analysis.
eight=(0 1 2 3 4 5 6 7 8 11 12)
[[ -n $baseline ]] && eight+=(9 10)
ten=(0 1 2 11 12)

echo "# $rounds rounds on $cpus CPUs; median frames per second, file to file on a tmpfs"
results=$out/results
for clip in "${clips[@]}"; do
  for depth in 8 10; do
    if [[ $depth == 8 ]]; then
      in=$material/$clip.y4m key=$clip rows=("${eight[@]}")
    else
      in=$(bench_deep "$clip" 10) key="$clip 10-bit" rows=("${ten[@]}")
    fi
    frames=$(bench_frames "$in")
    for ((round = 0; round < rounds; ++round)); do
      for i in "${rows[@]}"; do
        command=${commands[$i]//IN/$in}
        bench_run "$results" "$key" "$frames" "$i" "${command//OUT/$out/out.y4m}"
        rm -f "$out/out.y4m"
      done
    done
  done
done

labels_joined=$(printf '%s|' "${labels[@]}")
awk -F'|' -v labels="$labels_joined" "$BENCH_AWK"'
  BEGIN { count = split(labels, label, "|") - 1 }
  function ratio(name, a, b) { if (a > 0 && b > 0) printf "  %-44s %8.2f\n", name, a / b }
  END {
    for (c = 1; c <= key_count; ++c) {
      key = keys[c]
      printf "\n%s (%d frames)%*s fps   x cat\n", key, frames[key], 36 - length(key), ""
      for (i = 0; i < count; ++i) {
        if (!((key, i) in times)) continue
        printf "  %-44s %8.1f   %5.2f\n", label[i + 1], frames[key] / seconds(key, i),
          seconds(key, 0) / seconds(key, i)
      }
      # The targets, as ratios of median times.
      ratio("time: kestrova --threads 1 / pp=lb", seconds(key, 1), seconds(key, 7))
      ratio("time: kestrova (default) / cat", seconds(key, 2), seconds(key, 0))
      ratio("time: baseline --threads 1 / kestrova", seconds(key, 9), seconds(key, 1))
      ratio("time: baseline (default) / kestrova", seconds(key, 10), seconds(key, 2))
      ratio("time: kestrova --threads 1 / its --analyze", seconds(key, 1), seconds(key, 11))
      ratio("time: kestrova (default) / its --analyze", seconds(key, 2), seconds(key, 12))
      if (key ~ / 10-bit$/) {
        clip = key; sub(/ 10-bit$/, "", clip)
        ratio("time per frame at one thread, 10-bit / 8-bit",
          seconds(key, 1) / frames[key], seconds(clip, 1) / frames[clip])
      }
    }
  }' "$results"
