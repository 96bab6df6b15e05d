#!/usr/bin/env bash
# Runs the VapourSynth script and pipeline of docs/vapoursynth.md as written on an
# interlaced 4:2:0 H.264 file with audio, the plugin autoloaded from the
# build: the pipeline must give H.264 4:2:0 with the audio, every frame and
# the source's field order, and the script's frames must be the kestrova
# command's on the same file, decoded by ffmpeg.
# usage: vapoursynth_docs_test.sh PAGE BUILD VSPIPE LIBDIR PYTHONPATH
set -euo pipefail
page=$1 build=$2 vspipe=$3
export LD_LIBRARY_PATH=$4${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export PYTHONPATH=$5${PYTHONPATH:+:$PYTHONPATH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first and second indented blocks after the page's heading.
block() {
  awk -v wanted="$1" '/^# The VapourSynth plugin/ { found = 1; next }
    found && /^    / { if (!inside) ++count; inside = 1; if (count == wanted) { sub(/^    /, ""); print }; next }
    found { inside = 0; if (count >= wanted) exit }' "$page"
}
script=$(block 1) pipeline=$(block 2)
test -n "$script" && test -n "$pipeline"
echo "$script" && echo "$pipeline"

cd "$work"
printf '%s\n' "$script" > kestrova.vpy
# The plugin as an installed one: autoloaded from a folder of its own.
mkdir plugins && ln -s "$build/libvskestrova.so" plugins/
printf 'UserPluginDir=%s\n' "$work/plugins" > vapoursynth.conf
export VAPOURSYNTH_CONF_PATH=$work/vapoursynth.conf
# In a sanitizer build the plugin is instrumented and vspipe is not.
mkdir bin
if [[ -n ${KESTROVA_ASAN_RUNTIME:-} ]]; then
  printf '#!/bin/sh\nLD_PRELOAD=%s ASAN_OPTIONS=detect_leaks=0 exec %s "$@"\n' \
    "$KESTROVA_ASAN_RUNTIME" "$vspipe" > bin/vspipe
  chmod +x bin/vspipe
else
  ln -s "$vspipe" bin/vspipe
fi

"$build/kestrova" --quiet --sample sample.y4m
ffmpeg -v error -i sample.y4m -f lavfi -i sine=frequency=440:duration=1 -shortest \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -flags +ildct+ilme -c:a aac in.mkv
video_frames() {
  ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}
frames=$(video_frames in.mkv)

PATH=$work/bin:$PATH bash -o pipefail -c "$pipeline" < /dev/null
streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt -of csv=p=0 out.mkv)
echo "$streams"
grep -qx 'h264,video,yuv420p' <<< "$streams"
grep -qx 'aac,audio' <<< "$streams"
[[ $(video_frames out.mkv) == "$frames" ]]
field_order() { ffprobe -v error -select_streams v -show_entries stream=field_order -of csv=p=0 "$1"; }
[[ $(field_order out.mkv) == "$(field_order in.mkv)" ]]

# The same frames through the command. Both write bare FRAME lines, so all
# but the headers must match.
bin/vspipe -c y4m kestrova.vpy plugin.y4m 2> /dev/null
ffmpeg -v error -i in.mkv -fps_mode passthrough -f yuv4mpegpipe - | "$build/kestrova" --quiet - command.y4m
cmp <(tail -n +2 command.y4m) <(tail -n +2 plugin.y4m)
echo "the script of $page gave the command's $frames frames; its pipeline H.264 4:2:0 with the audio"
