#!/usr/bin/env bash
# One clip through every front end, each frame's figures the same: the
# command's --json (analysing, and filtering), the VapourSynth plugin's
# frame properties (kestrova.Analyze's KestrovaSelected and _Combed,
# kestrova.Kestrova's KestrovaSelected and KestrovaChanged) and the
# GStreamer element's messages (analyze, and post-messages while it
# filters).
#
# usage: tests/front_ends_agree_test.sh BUILD VSPIPE VS_LIBDIR VS_PYTHONPATH GST_SYSTEM_PLUGINS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/gst_tools.sh"
build=$1 vspipe=$2
export LD_LIBRARY_PATH=$3${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export PYTHONPATH=$4${PYTHONPATH:+:$PYTHONPATH}
export GST_PLUGIN_PATH_1_0=$build GST_PLUGIN_PATH=$build
export GST_PLUGIN_SYSTEM_PATH_1_0=$5 GST_PLUGIN_SYSTEM_PATH=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export GST_REGISTRY_1_0=$work/registry.bin GST_REGISTRY=$work/registry.bin

# Woven 4:2:0, top field first (the header says so; ffmpeg writes Ip).
ffmpeg -nostdin -v error -y -f lavfi \
  -i "testsrc2=size=320x240:rate=60000/1001,tinterlace=mode=interleave_top" -frames:v 12 \
  -pix_fmt yuv420p -f yuv4mpegpipe - | sed '1s/ Ip / It /' > clip.y4m
ffmpeg -nostdin -v error -y -i clip.y4m -f rawvideo -pix_fmt yuv420p clip.yuv

"$build/kestrova" --quiet --analyze --pass1 40 --json analysis.json clip.y4m > /dev/null
"$build/kestrova" --quiet --pass1 40 --json filtering.json clip.y4m /dev/null

for function in Analyze Kestrova; do
  cat > "$function.vpy" << VPY
import sys
sys.path.insert(0, '$here/vapoursynth')
import vapoursynth as vs
from y4m_source import y4m_source
core = vs.core
core.std.LoadPlugin('$build/libvskestrova.so')
core.kestrova.$function(y4m_source(core, 'clip.y4m'), pass1=40).set_output()
VPY
  run_gst_tool "$vspipe" -c y4m -j "$function.json" "$function.vpy" /dev/null
done

for properties in analyze=true post-messages=true; do
  run_gst_tool timeout 60 gst-launch-1.0 -m filesrc location=clip.yuv \
    ! rawvideoparse format=i420 width=320 height=240 framerate=30000/1001 interlaced=true \
      top-field-first=true ! kestrova pass1=40 "$properties" ! fakesink > "gst-${properties%%=*}.txt"
done

python3 - << 'PY'
import json, re, sys

def frames(name):
    return [(f["selected"], f["changed"]) for f in json.load(open(name))["frames"]]

def properties(name, *keys):
    # vspipe -j: a JSON array of each frame's properties.
    return [tuple(frame[k] for k in keys) for frame in json.load(open(name))]

def messages(name):
    pattern = r'from element "kestrova0" \(element\): kestrova, .*selected=\(guint64\)(\d+), changed=\(guint64\)(\d+)'
    return [(int(s), int(c)) for s, c in re.findall(pattern, open(name).read())]

command = frames("analysis.json")
assert len(command) == 12 and any(s for s, _ in command), command
checks = {
    "the command's filtering run": frames("filtering.json"),
    "the element, analysing": messages("gst-analyze.txt"),
    "the element, filtering": messages("gst-post-messages.txt"),
    "VapourSynth's Kestrova": [(s, c) for s, c in
                               properties("Kestrova.json", "KestrovaSelected", "KestrovaChanged")],
}
failed = False
for what, got in checks.items():
    if got != command:
        print(f"FAIL: {what}: {got} is not the command's {command}")
        failed = True
analyze = properties("Analyze.json", "KestrovaSelected", "_Combed")
if analyze != [(s, int(s > 0)) for s, _ in command]:
    print(f"FAIL: VapourSynth's Analyze: {analyze}, the command's {command}")
    failed = True
print("1 passed, 0 failed" if not failed else "0 passed, 1 failed")
sys.exit(failed)
PY
