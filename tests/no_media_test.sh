#!/usr/bin/env bash
# no_media_test.sh BUILD: the command of a build without FFmpeg's libraries
# refuses a media OUTPUT, writing nothing, instead of writing YUV4MPEG2
# under a container's name; YUV4MPEG2 still runs.
set -euo pipefail
kestrova=$(realpath "${1:?usage: no_media_test.sh BUILD}")/kestrova
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$kestrova" --sample in.y4m
"$kestrova" --quiet in.y4m out.y4m || fail "a YUV4MPEG2 run failed"

for output in out.mkv OUT.MP4 ./out.ts clip.flv; do
    status=0
    "$kestrova" in.y4m "$output" 2> err || status=$?
    [[ $status == 2 ]] || fail "$output: status $status, not 2"
    grep -q "built without FFmpeg's libraries.*names a media file.*| ffmpeg -v error -i - $output" err ||
        fail "$output: $(cat err)"
    [[ ! -e $output ]] || fail "$output was written"
done
[[ -z $(find . -name '.kestrova-*') ]] || fail "a temporary file was left"

printf '\x1a\x45\xdf\xa3 not a stream' > in.mkv
status=0
"$kestrova" -y in.mkv out.y4m 2> err || status=$?
[[ $status == 2 ]] || fail "media INPUT: status $status"
grep -q "Matroska.*yuv4mpegpipe - | kestrova - out.y4m," err || fail "media INPUT: $(cat err)"
echo "no-media command: media files refused, YUV4MPEG2 runs"
