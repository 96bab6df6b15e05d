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

if [[ -x $root/../shared/bench-material.sh ]]; then
  "$root/../shared/bench-material.sh" "$material" > /dev/null
fi
clips=(sd-testsrc2 sd-mandelpan hd-testsrc2 hd-mandelpan)
for clip in "${clips[@]}"; do
  [[ -s $material/$clip.y4m ]] || { echo "no $material/$clip.y4m: make it with bench-material.sh" >&2; exit 1; }
done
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
  frames=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
    -of csv=p=0 "$in")
  for ((round = 0; round < rounds; ++round)); do
    for i in "${!commands[@]}"; do
      command=${commands[$i]//IN/$in}
      command=${command//OUT/$out/out.mkv}
      start=$(date +%s.%N)
      bash -c "$command"
      end=$(date +%s.%N)
      echo "$clip|$frames|$i|$start|$end" >> "$results"
      rm -f "$out/out.mkv"
    done
  done
done

labels_joined=$(printf '%s|' "${labels[@]}")
awk -F'|' -v labels="$labels_joined" '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  BEGIN { count = split(labels, label, "|") - 1 }
  {
    if (!($1 in frames)) { order[++clips] = $1; frames[$1] = $2 }
    times[$1, $3] = times[$1, $3] " " ($5 - $4)
  }
  END {
    for (c = 1; c <= clips; ++c) {
      clip = order[c]
      printf "\n%s (%d frames)      kestrova fps   ffmpeg fps   kestrova / ffmpeg time\n", clip, frames[clip]
      for (i = 0; i < count; ++i) {
        k = median(times[clip, 2 * i]); f = median(times[clip, 2 * i + 1])
        printf "  %-20s %12.1f %12.1f %12.3f\n", label[i + 1], frames[clip] / k, frames[clip] / f, k / f
      }
    }
  }' "$results"
