#!/usr/bin/env bash
# Runs the element from the build folder in gst-launch-1.0 and describes it
# with gst-inspect-1.0. The registry lives in the build folder and only the
# build and the system's own plugins are scanned, so neither a stale registry
# nor an installed copy of the element takes part.
set -euo pipefail
source "$(dirname "$0")/gst_tools.sh"
build=$1
system_plugins=$2
# The versioned names take precedence over the plain ones.
export GST_PLUGIN_PATH_1_0=$build GST_PLUGIN_PATH=$build
export GST_PLUGIN_SYSTEM_PATH_1_0=$system_plugins GST_PLUGIN_SYSTEM_PATH=$system_plugins
export GST_REGISTRY_1_0=$build/gst-launch-registry.bin GST_REGISTRY=$build/gst-launch-registry.bin
# A scan that failed stays in the registry until the file changes.
rm -f "$GST_REGISTRY_1_0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What a user reads first: the class, the licence, the limits in the caps,
# the properties with their ranges.
inspect=$(run_gst_tool gst-inspect-1.0 kestrova)
grep -q "Filename  *$build/libgstkestrova.so\$" <<< "$inspect"
grep -q "^  Klass  *Filter/Effect/Video/Deinterlace\$" <<< "$inspect"
grep -q "^  License  *MIT/X11\$" <<< "$inspect"
grep -q "^  Origin URL  *https://" <<< "$inspect"
grep -q "width: \[ 2, 65536 \]" <<< "$inspect"
grep -q "height: \[ 1, 32768 \]" <<< "$inspect"
grep -q "format: { (string)YUY2, .*(string)I422_10LE, .*(string)I420_12LE, (string)v210 }" <<< "$inspect"
for property in pass1 pass2 w checkmode mode post-messages analyze; do
  grep -q "^  $property  *: " <<< "$inspect"
done
grep -q "Integer. Range: 0 - 46340 Default: 48" <<< "$inspect"
grep -q "Integer. Range: 0 - 32768 Default: 4" <<< "$inspect"
grep -q 'Enum "GstKestrovaMode" Default: 0, "auto"' <<< "$inspect"

# Every launch ends by itself: one that reaches its time limit (status 124)
# fails the test, and says so on the test's own standard error (descriptor
# 3), which a launch whose output is captured does not take.
exec 3>&2
launch() {
  local status=0
  run_gst_tool timeout 60 gst-launch-1.0 "$@" || status=$?
  if ((status == 124)); then
    echo "gst-launch-1.0 $* did not end within 60 s" >&3
  fi
  return $status
}

launch -q videotestsrc num-buffers=30 \
  ! video/x-raw,format=YUY2,width=720,height=480,interlace-mode=interleaved ! kestrova ! fakesink

# A size the filter refuses fails the pipeline with the reason.
# gst-launch-1.0 (1.22) quits its main loop from the streaming thread on an
# error, and loses the quit when the error comes before the loop runs, then
# waits for ever: a live source produces nothing before PLAYING, which the
# loop itself sets.
status=0
log=$(launch videotestsrc is-live=true num-buffers=1 \
  ! video/x-raw,format=YUY2,width=721,height=480 ! kestrova ! fakesink 2>&1) || status=$?
if ((status == 0)); then
  echo "a pipeline of odd width ran" >&2
  exit 1
elif ((status == 124)); then
  echo "$log" >&2
  exit 1
fi
grep -q "Kestrova: YUY2 frames of odd width are not supported" <<< "$log"

# NTSC DV decodes to 4:1:1, which decodebin hands the element as it is, with
# no videoconvert between, and which the element filters: one message per
# frame. Thirty frames, not fewer: gst-launch-1.0 (1.22) with decodebin
# loses the end of a stream of three frames under load (a few launches in a
# thousand, with identity in the element's place as well) and waits for ever.
ffmpeg -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 30 -an \
  -target ntsc-dv "$work/ntsc.dv"
log=$(GST_DEBUG=kestrova:4 launch -v -m filesrc location="$work/ntsc.dv" \
  ! decodebin ! kestrova post-messages=true ! fakesink 2>&1)
grep -q "kestrova0.GstPad:sink: caps = video/x-raw, format=(string)Y41B, width=(int)720" <<< "$log"
grep -q "negotiated .*: Y41B planes to the filter as they are; mode auto filters all buffers" <<< "$log"
if grep -q "GstVideoConvert" <<< "$log"; then
  echo "decodebin put a videoconvert before the element" >&2
  exit 1
fi
[[ $(grep -c 'from element "kestrova0" (element): kestrova, timestamp=' <<< "$log") == 30 ]]
# Analysed, the same messages with both counts, and the frames pass through.
log=$(launch -m filesrc location="$work/ntsc.dv" ! decodebin ! kestrova analyze=true ! fakesink 2>&1)
[[ $(grep -c 'from element "kestrova0" (element): kestrova, timestamp=.* selected=(guint64)[0-9]*, changed=(guint64)[0-9]*' <<< "$log") == 30 ]]

# A capture card's v210 in QuickTime, which qtdemux hands the element as it
# is; in QuickTime's own caps it is progressive, so the mode says to filter
# it. Its frames come out as the command's from the same file in 10-bit
# YUV4MPEG2, which shows that the element's v210 is ffmpeg's.
ffmpeg -v error -f lavfi -i testsrc2=size=720x486:rate=30000/1001 -frames:v 3 \
  -vf format=yuv422p10le,tinterlace=interleave_top -c:v v210 "$work/capture.mov"
log=$(GST_DEBUG=kestrova:4 launch filesrc location="$work/capture.mov" \
  ! qtdemux ! kestrova mode=interlaced ! qtmux ! filesink location="$work/element.mov" 2>&1)
grep -q "negotiated .*format=(string)v210.*: v210 unpacked to 10-bit planes and packed again" <<< "$log"
ffmpeg -v error -i "$work/capture.mov" -strict -1 -f yuv4mpegpipe - |
  "$build/kestrova" --quiet - "$work/command.y4m"
for file in capture.mov element.mov command.y4m; do
  ffmpeg -v error -i "$work/$file" -f rawvideo -pix_fmt yuv422p10le "$work/$file.yuv"
done
cmp "$work/element.mov.yuv" "$work/command.y4m.yuv"
if cmp -s "$work/element.mov.yuv" "$work/capture.mov.yuv"; then
  echo "the element left the woven v210 frames as they were" >&2
  exit 1
fi
echo "gst-launch-1.0 ran the element from $build, on NTSC DV through decodebin and on v210"
