#!/usr/bin/env bash
# The kestrova command file to file beside cat and ffmpeg's deinterlacers,
# on woven y4m material at 720x480 and 1920x1080, reading from and writing to
# a tmpfs. Every command of a clip takes its turn in each round, and each
# figure is the median of its rounds; compare the figures of one run with
# each other, since the machine's speed varies.
#
# usage: bench/stream_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3)
# The material is made by ../shared/bench-material.sh when that script is
# there; otherwise MATERIAL_DIR must already hold it. Outputs go to a folder
# beside the material, which is removed at the end.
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
cpus=$(nproc)
threads_all=$((cpus < 32 ? cpus : 32))  # --threads takes at most 32
out=$(mktemp -d "$material/out.XXXXXX")
trap 'rm -rf "$out"' EXIT

kestrova=$build/kestrova
commands=(
  "cat IN > OUT"
  "$kestrova --quiet --threads 1 IN OUT"
  "$kestrova --quiet --threads 2 IN OUT"
  "$kestrova --quiet --threads 4 IN OUT"
  "$kestrova --quiet --threads 8 IN OUT"
  "$kestrova --quiet --threads $threads_all IN OUT"
  "$kestrova --quiet IN OUT"
  "ffmpeg -v error -y -threads 1 -i IN -vf pp=lb -pix_fmt yuv422p -f yuv4mpegpipe OUT"
  "ffmpeg -v error -y -i IN -vf bwdif=mode=send_frame -pix_fmt yuv422p -f yuv4mpegpipe OUT"
)
labels=(
  "cat IN > OUT"
  "kestrova --threads 1"
  "kestrova --threads 2"
  "kestrova --threads 4"
  "kestrova --threads 8"
  "kestrova --threads $threads_all (all CPUs)"
  "kestrova (default threads)"
  "ffmpeg pp=lb (one thread)"
  "ffmpeg bwdif (threaded)"
)

echo "# $rounds rounds on $cpus CPUs; median frames per second, file to file on a tmpfs"
results=$out/results
for clip in "${clips[@]}"; do
  in=$material/$clip.y4m
  header=$(head -n 1 "$in")
  width=$(sed -E 's/.* W([0-9]+).*/\1/' <<< "$header")
  height=$(sed -E 's/.* H([0-9]+).*/\1/' <<< "$header")
  # ffmpeg's FRAME lines are bare: "FRAME\n".
  frames=$((($(stat -c %s "$in") - ${#header} - 1) / (width * height * 2 + 6)))
  for ((round = 0; round < rounds; ++round)); do
    for i in "${!commands[@]}"; do
      command=${commands[$i]//IN/$in}
      command=${command//OUT/$out/out.y4m}
      start=$(date +%s.%N)
      bash -c "$command"
      end=$(date +%s.%N)
      echo "$clip|$frames|$i|$start|$end" >> "$results"
      rm -f "$out/out.y4m"
    done
  done
done

labels_joined=$(printf '%s|' "${labels[@]}")
for i in "${!labels[@]}"; do
  case ${labels[$i]} in
    "kestrova (default threads)") default_threads=$i ;;
    "ffmpeg pp=lb"*) pp_lb=$i ;;
  esac
done
awk -F'|' -v labels="$labels_joined" -v default_threads="$default_threads" -v pp_lb="$pp_lb" '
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
      printf "\n%s (%d frames)%28s fps   x cat\n", clip, frames[clip], ""
      cat_fps = frames[clip] / median(times[clip, 0])
      for (i = 0; i < count; ++i) {
        fps = frames[clip] / median(times[clip, i])
        printf "  %-40s %8.1f   %5.2f\n", label[i + 1], fps, fps / cat_fps
      }
      # The targets, as ratios of median times: one thread against pp=lb
      # (below 1 is faster), the default threads against cat.
      printf "  %-40s %8.2f\n", "time: kestrova --threads 1 / pp=lb",
        median(times[clip, 1]) / median(times[clip, pp_lb])
      printf "  %-40s %8.2f\n", "time: kestrova (default) / cat",
        median(times[clip, default_threads]) / median(times[clip, 0])
    }
  }' "$results"
