#!/usr/bin/env bash
# Runs the pipeline of docs/pipes.md as written, twice, and checks that
# --help gives the same pipeline (the README's is checked to be this one by
# docs_links_test.sh). The first run filters an interlaced 4:2:2 H.264 file,
# bottom field first, with PAL's colour tags and audio: it must give 4:2:0
# H.264 with the audio, the source's field order and colour tags, and only
# kestrova's closing line on standard error. The second replaces that file
# from a full-range 4:2:2 source whose fields have different chroma, through
# a kestrova whose thresholds no comb reaches, so that the frames reach the
# second ffmpeg as they are: each chroma row of its 4:2:0 must still hold
# its own field's value.
set -euo pipefail
page=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first indented block after the page's heading.
pipeline=$(awk '/^# Filtering a video in a pipe/ { found = 1; next }
                found && /^    / { sub(/^    /, ""); print; block = 1; next }
                block { exit }' "$page")
test -n "$pipeline"
echo "$pipeline"

# --help's pipeline: the indented lines after the one that introduces it.
help_pipeline=$("$build/kestrova" --help | awk '/it runs as:$/ { found = 1; next }
                                               found && /^  / { sub(/^  /, ""); print; next }
                                               found { exit }')
if [[ $help_pipeline != "$pipeline" ]]; then
  echo "--help's pipeline is not the one of $page:"
  diff <(echo "$pipeline") <(echo "$help_pipeline") || true
  exit 1
fi

cd "$work"
video_frames() {
  ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}
field_order_and_colour() {
  ffprobe -v error -select_streams v:0 -of csv=p=0 \
    -show_entries stream=field_order,color_range,color_space,color_transfer,color_primaries "$1"
}
run_pipeline() {  # with kestrova from the folder $1
  PATH=$1:$PATH bash -o pipefail -c "$pipeline" < /dev/null 2> stderr.txt
  cat stderr.txt
  [[ $(wc -l < stderr.txt) == 1 ]]
  grep -q "^kestrova: $(video_frames in.mkv) frames of $2 in " stderr.txt
  echo "source: $(field_order_and_colour in.mkv)"
  echo "output: $(field_order_and_colour out.mkv)"
  [[ $(field_order_and_colour out.mkv) == "$(field_order_and_colour in.mkv)" ]]
}

"$build/kestrova" --quiet --sample sample.y4m
ffmpeg -v error -i sample.y4m -f lavfi -i sine=frequency=440:duration=1 -shortest \
  -vf setfield=bff -c:v libx264 -preset ultrafast -pix_fmt yuv422p -flags +ildct+ilme \
  -colorspace bt470bg -color_primaries bt470bg -color_trc gamma28 -color_range tv -c:a aac in.mkv
run_pipeline "$build" 720x480
streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt -of csv=p=0 out.mkv)
echo "$streams"
grep -qx 'h264,video,yuv420p' <<< "$streams"
grep -qx 'aac,audio' <<< "$streams"
[[ $(video_frames out.mkv) == $(video_frames in.mkv) ]]

top=144 bottom=112
ffmpeg -v error -y -f lavfi -i color=gray:size=128x64:rate=25:duration=0.4 \
  -vf "format=yuv422p,geq=lum=128:cb='if(mod(Y,2),$bottom,$top)':cr=128,setfield=tff" \
  -c:v ffv1 -colorspace smpte170m -color_primaries smpte170m -color_trc bt709 -color_range pc \
  in.mkv
mkdir bin
printf '#!/bin/sh\nexec "%s" --pass1 46340 --pass2 46340 "$@"\n' "$build/kestrova" > bin/kestrova
chmod +x bin/kestrova
run_pipeline "$PWD/bin" 128x64
# Every frame as 4:2:0 at 64 samples a line: 128 lines of luma, then 32
# of U, then 32 of V.
ffmpeg -v error -i out.mkv -f rawvideo decoded.yuv
od -An -v -tu1 -w64 decoded.yuv \
  | awk -v top=$top -v bottom=$bottom '
      { row = (NR - 1) % 192 - 128; if (row < 0 || row >= 32) next
        want = row % 2 ? bottom : top
        for (i = 1; i <= NF; i++)
          if ($i < want - 3 || $i > want + 3) {
            printf "frame %d, chroma row %d has %d, not %d\n", int((NR - 1) / 96), row, $i, want
            bad = 1; exit 1 } }
      END { if (!bad && NR != 10 * 192) { printf "%d lines, not %d\n", NR, 10 * 192; exit 1 } }'
echo "the pipeline of docs/pipes.md kept the field order, the colour tags and each field's chroma"
