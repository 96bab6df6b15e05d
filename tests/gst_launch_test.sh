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

inspect=$(run_gst_tool gst-inspect-1.0 kestrova)
grep -q "Filename  *$build/libgstkestrova.so\$" <<< "$inspect"
for property in pass1 pass2 w checkmode; do
  grep -q "^  $property  *: " <<< "$inspect"
done

run_gst_tool gst-launch-1.0 -q videotestsrc num-buffers=30 \
  ! video/x-raw,format=YUY2,width=720,height=480 ! kestrova ! fakesink

# A size the filter refuses fails the pipeline with the reason. The source
# reports the refused buffer as not negotiated besides; now and then, with
# the two errors and fakesink's preroll on the end of the stream in flight
# together, gst-launch-1.0 says the pipeline does not want to preroll and
# then waits for ever, so it gets a time limit.
if log=$(run_gst_tool timeout 60 gst-launch-1.0 videotestsrc num-buffers=1 \
  ! video/x-raw,format=YUY2,width=721,height=480 ! kestrova ! fakesink 2>&1); then
  echo "a pipeline of odd width ran" >&2
  exit 1
fi
grep -q "Kestrova: YUY2 frames of odd width are not supported" <<< "$log"
echo "gst-launch-1.0 ran the element from $build"
