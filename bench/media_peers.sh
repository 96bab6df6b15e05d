#!/usr/bin/env bash
# The command's direct form, file to file, beside ffmpeg doing the same
# decode and encode without the filter: FFV1 (as kestrova --codec ffv1 sets
# it: level 3, slice checksums, intra only) and libx264 at kestrova's default
# (crf 18, coded as interlaced), on woven y4m material at 720x480 and
# 1920x1080, reading from and writing to a tmpfs. The two commands of a pair
# take turns in each round; each figure is the median of its rounds, and the
# ratio is kestrova's time over ffmpeg's, which the machine's drift cancels.
#
# usage: bench/media_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
rounds=${ROUNDS:-3}
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

clips=(sd-testsrc2 sd-mandelpan hd-testsrc2 hd-mandelpan)
bench_material "${clips[@]}"
out=$(mktemp -d "$material/out.XXXXXX")
trap 'rm -rf "$out"' EXIT

kestrova=$build/kestrova
ffmpeg="ffmpeg -nostdin -v error -y -i IN"
# Pairs: kestrova's command, then ffmpeg's.
labels=("FFV1" "libx264")
commands=(
  "$kestrova --quiet --codec ffv1 IN OUT"
  "$ffmpeg -c:v ffv1 -level 3 -slicecrc 1 -g 1 OUT"
  "$kestrova --quiet IN OUT"
  "$ffmpeg -c:v libx264 -crf 18 -flags +ildct+ilme OUT"
)

echo "# $rounds rounds on $(nproc) CPUs; median frames per second, file to file on a tmpfs"
results=$out/results
for clip in "${clips[@]}"; do
  in=$material/$clip.y4m
  frames=$(bench_frames "$in")
  for ((round = 0; round < rounds; ++round)); do
    for i in "${!commands[@]}"; do
      command=${commands[$i]//IN/$in}
      bench_run "$results" "$clip" "$frames" "$i" "${command//OUT/$out/out.mkv}"
      rm -f "$out/out.mkv"
    done
  done
done

labels_joined=$(printf '%s|' "${labels[@]}")
awk -F'|' -v labels="$labels_joined" "$BENCH_AWK"'
  BEGIN { count = split(labels, label, "|") - 1 }
  END {
    for (c = 1; c <= key_count; ++c) {
      clip = keys[c]
      printf "\n%s (%d frames)      kestrova fps   ffmpeg fps   kestrova / ffmpeg time\n", clip, frames[clip]
      for (i = 0; i < count; ++i) {
        k = seconds(clip, 2 * i); f = seconds(clip, 2 * i + 1)
        printf "  %-20s %12.1f %12.1f %12.3f\n", label[i + 1], frames[clip] / k, frames[clip] / f, k / f
      }
    }
  }' "$results"
