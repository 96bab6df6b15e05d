#!/usr/bin/env bash
# Frames per second of the kestrova GStreamer element beside GStreamer's own
# deinterlace element (greedyh and linear) on raw woven YUY2 at 720x480 and
# 1920x1080:
#   filesrc ! rawvideoparse ! FILTER ! fakesink sync=false
# Each pipeline runs on one streaming thread. The pipelines take turns, round
# after round, and each figure is the median of its rounds; compare the
# figures of one run with each other, since the machine's speed varies.
#
# usage: bench/gst_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3)
# The material is made by ../shared/bench-material.sh when that script is
# there; otherwise MATERIAL_DIR must already hold it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
rounds=${ROUNDS:-3}
rate=30000/1001

if [[ -x $root/../shared/bench-material.sh ]]; then
  "$root/../shared/bench-material.sh" "$material" > /dev/null
fi
clips=(sd-testsrc2 sd-mandelpan hd-testsrc2 hd-mandelpan)
for clip in "${clips[@]}"; do
  if [[ ! -s $material/$clip.yuyv ]]; then
    echo "no $material/$clip.yuyv: make the material with bench-material.sh $material" >&2
    exit 1
  fi
done

# The element from the build, in a registry of this run's own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH_1_0=$build GST_REGISTRY_1_0=$work/registry.bin
gst-inspect-1.0 kestrova > /dev/null

filters=(
  "identity"
  "kestrova"
  "deinterlace method=greedyh"
  "deinterlace method=greedyh fields=top"
  "deinterlace method=linear"
  "deinterlace method=linear fields=top"
)

# Seconds from PLAYING to EOS, as gst-launch-1.0 reports them.
run_seconds() {
  local file=$1 width=$2 height=$3 filter=$4
  # shellcheck disable=SC2086  # the filter is a list of words on purpose
  gst-launch-1.0 filesrc location="$file" \
    ! rawvideoparse format=yuy2 width="$width" height="$height" framerate=$rate \
      interlaced=true top-field-first=true \
    ! $filter ! fakesink sync=false |
    awk '/^Execution ended after/ { split($4, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }'
}

echo "# $rounds rounds, median fps of input frames; 'fields=top' gives one frame per"
echo "# frame, deinterlace's default (fields=all) two, one per field"
results=$work/results
for clip in "${clips[@]}"; do
  case $clip in
    sd-*) width=720 height=480 ;;
    hd-*) width=1920 height=1080 ;;
  esac
  file=$material/$clip.yuyv
  frames=$(($(stat -c %s "$file") / (width * height * 2)))
  for ((round = 0; round < rounds; ++round)); do
    for filter in "${filters[@]}"; do
      seconds=$(run_seconds "$file" "$width" "$height" "$filter")
      [[ -n $seconds ]] || { echo "the pipeline with $filter failed" >&2; exit 1; }
      echo "$clip|$frames|$filter|$seconds" >> "$results"
    done
  done
done

awk -F'|' -v rate="$rate" '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    key = $1 SUBSEP $3
    if (!(key in times)) { order[++count] = key; frames[$1] = $2 }
    times[key] = times[key] " " $4
  }
  END {
    split(rate, r, "/"); real_time = r[1] / r[2]
    for (i = 1; i <= count; ++i) {
      split(order[i], part, SUBSEP)
      clip = part[1]; filter = part[2]
      fps[clip, filter] = frames[clip] / median(times[order[i]])
      if (clip != last) { printf "\n%s (%d frames)\n", clip, frames[clip]; last = clip }
      printf "  %-40s %8.1f fps\n", filter, fps[clip, filter]
      if (filter ~ /linear fields=top/) {
        k = fps[clip, "kestrova"]
        printf "  %-40s %8.2f    fields=top %5.2f\n", "kestrova / greedyh",
          k / fps[clip, "deinterlace method=greedyh"],
          k / fps[clip, "deinterlace method=greedyh fields=top"]
        printf "  %-40s %8.2f    fields=top %5.2f\n", "kestrova / linear",
          k / fps[clip, "deinterlace method=linear"],
          k / fps[clip, "deinterlace method=linear fields=top"]
        printf "  %-40s %8.2f    (%.2f fps)\n", "kestrova / real time", k / real_time, real_time
      }
    }
  }' "$results"
