#!/usr/bin/env bash
# Runs the README's pipeline as written, twice, on an interlaced 4:2:0 H.264
# file with audio, and checks that it gives a 4:2:0 H.264 file with the
# audio, replaced on the second run, and that kestrova's closing line is all
# that reaches standard error.
set -euo pipefail
readme=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first indented block after the section's heading.
pipeline=$(awk '/^## Filtering a video/ { found = 1; next }
                found && /^    / { sub(/^    /, ""); print; block = 1; next }
                block { exit }' "$readme")
test -n "$pipeline"
echo "$pipeline"

cd "$work"
"$build/kestrova" --quiet --sample sample.y4m
ffmpeg -v error -i sample.y4m -f lavfi -i sine=frequency=440:duration=1 -shortest \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -flags +ildct+ilme -c:a aac in.mkv
video_frames() {
  ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}
frames=$(video_frames in.mkv)

for run in 1 2; do
  PATH=$build:$PATH bash -o pipefail -c "$pipeline" < /dev/null 2> stderr.txt
  cat stderr.txt
  [[ $(wc -l < stderr.txt) == 1 ]]
  grep -q "^kestrova: $frames frames of 720x480 in " stderr.txt
done

streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt -of csv=p=0 out.mkv)
echo "$streams"
grep -qx 'h264,video,yuv420p' <<< "$streams"
grep -qx 'aac,audio' <<< "$streams"
[[ $(video_frames out.mkv) == "$frames" ]]
echo "the README's pipeline gave $frames frames of H.264 4:2:0 with the audio"
