#!/usr/bin/env bash
# Frames per second of the kestrova GStreamer element beside GStreamer's own
# deinterlace element (greedyh and linear) on raw woven YUY2 at 720x480 and
# 1920x1080, and of the element alone on the same frames as planar I420,
# Y42B and 10-bit I422_10LE:
#   filesrc ! rawvideoparse ! FILTER ! fakesink sync=false
# With BASELINE naming the build folder of another version of the element
# (say main's), that one is timed too on every format it takes, and the
# ratio of the two figures is given. Each pipeline runs on one streaming
# thread. The pipelines take turns, round after round, and each figure is
# the median of its rounds; compare the figures of one run with each other,
# since the machine's speed varies.
#
# usage: bench/gst_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3;
#        BASELINE=BUILD_DIR)
# The material is made by ../shared/bench-material.sh when that script is
# there; otherwise MATERIAL_DIR must already hold it. The planar files are
# made from it for the run, one format at a time, beside it.
# A baseline of main's element:
#   git worktree add ../kestrova-main main
#   cmake -S ../kestrova-main -B ../kestrova-main/build
#   cmake --build ../kestrova-main/build --target kestrova_gst
#   BASELINE=../kestrova-main/build bench/gst_peers.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
rounds=${ROUNDS:-3}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
rate=30000/1001
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

clips=(sd-testsrc2 sd-mandelpan hd-testsrc2 hd-mandelpan)
bench_material "${clips[@]}"

# Each element from its build, in a registry of this run's own.
work=$(mktemp -d)
planar=$(mktemp -d "$material/gst-peers.XXXXXX")
trap 'rm -rf "$work" "$planar"' EXIT
GST_PLUGIN_PATH_1_0=$build GST_REGISTRY_1_0=$work/registry.bin gst-inspect-1.0 kestrova > /dev/null
baseline_caps=
if [[ -n $baseline ]]; then
  baseline_caps=$(GST_PLUGIN_PATH_1_0=$baseline GST_REGISTRY_1_0=$work/baseline.bin \
    gst-inspect-1.0 kestrova)
fi

# rawvideoparse's name of each format, the caps', ffmpeg's, and the bytes
# of a pixel (in halves).
formats=(yuy2 i420 y42b i422-10le)
declare -A caps_name=([yuy2]=YUY2 [i420]=I420 [y42b]=Y42B [i422-10le]=I422_10LE)
declare -A pix_fmt=([i420]=yuv420p [y42b]=yuv422p [i422-10le]=yuv422p10le)
declare -A half_bytes=([yuy2]=4 [i420]=3 [y42b]=4 [i422-10le]=8)

# The pipelines timed on each format; "kestrova (baseline)" is the
# element of BASELINE.
filters_for() {
  local format=$1
  filters=("identity" "kestrova")
  # The baseline may not take the deeper formats.
  if grep -qE "\(string\)${caps_name[$format]}[,} ]" <<< "$baseline_caps"; then
    filters+=("kestrova (baseline)")
  fi
  if [[ $format == yuy2 ]]; then
    filters+=(
      "deinterlace method=greedyh"
      "deinterlace method=greedyh fields=top"
      "deinterlace method=linear"
      "deinterlace method=linear fields=top"
    )
  fi
}

# Seconds from PLAYING to EOS, as gst-launch-1.0 reports them.
run_seconds() {
  local file=$1 format=$2 width=$3 height=$4 filter=$5
  local plugins=$build registry=$work/registry.bin
  if [[ $filter == "kestrova (baseline)" ]]; then
    plugins=$baseline registry=$work/baseline.bin filter=kestrova
  fi
  # shellcheck disable=SC2086  # the filter is a list of words on purpose
  GST_PLUGIN_PATH_1_0=$plugins GST_REGISTRY_1_0=$registry gst-launch-1.0 filesrc location="$file" \
    ! rawvideoparse format="$format" width="$width" height="$height" framerate=$rate \
      interlaced=true top-field-first=true \
    ! $filter ! fakesink sync=false |
    awk '/^Execution ended after/ { split($4, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }'
}

echo "# $rounds rounds, median fps of input frames; 'fields=top' gives one frame per"
echo "# frame, deinterlace's default (fields=all) two, one per field"
results=$work/results
for format in "${formats[@]}"; do
  filters_for "$format"
  for clip in "${clips[@]}"; do
    case $clip in
      sd-*) width=720 height=480 ;;
      hd-*) width=1920 height=1080 ;;
    esac
    file=$material/$clip.yuyv
    frames=$(($(stat -c %s "$file") / (width * height * 2)))
    if [[ $format != yuy2 ]]; then
      ffmpeg -v error -y -f rawvideo -pix_fmt yuyv422 -s "${width}x$height" -i "$file" \
        -f rawvideo -pix_fmt "${pix_fmt[$format]}" "$planar/$clip"
      file=$planar/$clip
    fi
    if [[ $(stat -c %s "$file") != $((frames * width * height * half_bytes[$format] / 2)) ]]; then
      echo "$file does not hold $frames frames of $format" >&2
      exit 1
    fi
    for ((round = 0; round < rounds; ++round)); do
      for filter in "${filters[@]}"; do
        seconds=$(run_seconds "$file" "$format" "$width" "$height" "$filter")
        [[ -n $seconds ]] || { echo "the pipeline with $filter on $format failed" >&2; exit 1; }
        bench_record "$results" "$clip $format" "$frames" "$filter" "$seconds"
      done
    done
    rm -f "$planar/$clip"
  done
done

awk -F'|' -v rate="$rate" "$BENCH_AWK"'
  function ratio(name, a, b) {
    if (b > 0) printf "  %-40s %8.2f\n", name, a / b
  }
  # The filters of each run in the order first timed.
  !(($1, $3) in seen) { seen[$1, $3] = 1; filters[$1] = filters[$1] "|" $3 }
  END {
    split(rate, r, "/"); real_time = r[1] / r[2]
    for (c = 1; c <= key_count; ++c) {
      run = keys[c]
      printf "\n%s (%d frames)\n", run, frames[run]
      n = split(substr(filters[run], 2), filter, "|")
      for (i = 1; i <= n; ++i) {
        fps[run, filter[i]] = frames[run] / seconds(run, filter[i])
        printf "  %-40s %8.1f fps\n", filter[i], fps[run, filter[i]]
      }
      summary(run)
    }
  }
  function summary(run,   k, clip, eight) {
    k = fps[run, "kestrova"]
    ratio("kestrova / baseline", k, fps[run, "kestrova (baseline)"])
    if ((run, "deinterlace method=linear fields=top") in fps) {
      printf "  %-40s %8.2f    fields=top %5.2f\n", "kestrova / greedyh",
        k / fps[run, "deinterlace method=greedyh"],
        k / fps[run, "deinterlace method=greedyh fields=top"]
      printf "  %-40s %8.2f    fields=top %5.2f\n", "kestrova / linear",
        k / fps[run, "deinterlace method=linear"],
        k / fps[run, "deinterlace method=linear fields=top"]
      printf "  %-40s %8.2f    (%.2f fps)\n", "kestrova / real time", k / real_time, real_time
    }
    if (run ~ / i422-10le$/) {
      clip = run; sub(/ i422-10le$/, "", clip)
      eight = fps[clip " y42b", "kestrova"]
      if (k > 0 && eight > 0) printf "  %-40s %8.2f\n", "time per frame, 10-bit / Y42B", eight / k
    }
  }' "$results"
