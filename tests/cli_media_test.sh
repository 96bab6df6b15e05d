#!/usr/bin/env bash
# The kestrova command on media files, where it differs from the library's
# own checks (media_files_test.sh): a part of a file (--start, --end) with
# its audio cut to match, the statistics, the preview and YUV4MPEG2 output
# of media input equal to the y4m path's, -n, and a run that fails half way
# leaving the file it would replace as it was.
#
# usage: tests/cli_media_test.sh KESTROVA
set -euo pipefail
kestrova=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/media_fixtures.sh" "$work"
cd "$work"

passes=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
same() {
  if diff <(eval "$2") <(eval "$3") > diff.txt; then pass "$1"; else fail "$1"; head -n 5 diff.txt; fi
}
probe() {
  ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1" \
    | sed 's/,*$//' | grep -v '^$'
}
frame_hashes() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - | awk -F, '!/^#/ { print $NF }'; }
# The audio packets of a file, as bytes.
audio_packets() { ffmpeg -nostdin -v error -i "$1" -map 0:a -c copy -f framemd5 - | grep -v "^#" | cut -d, -f5,6; }
# The source as the y4m path gets it.
ffmpeg -nostdin -v error -i late.ts -map 0:v -fps_mode passthrough -f yuv4mpegpipe late.y4m

# Frames 5 to 14: their timestamps, the y4m path's frames, the audio that
# plays with them and no more.
if "$kestrova" --quiet --codec ffv1 -s 5 -e 14 late.ts part.mkv; then
  "$kestrova" --quiet -s 5 -e 14 late.y4m part.y4m
  same "a part: its frames, as the y4m path's" "frame_hashes part.y4m" "frame_hashes part.mkv"
  same "a part: its frames' times" \
    "probe late.ts v packet=pts_time | sort -g | sed -n 6,15p | awk '{ printf \"%.3f\\n\", \$1 }'" \
    "probe part.mkv v packet=pts_time | sort -g | awk '{ printf \"%.3f\\n\", \$1 }'"
  first=$(probe part.mkv v packet=pts_time | sort -g | head -n 1)
  last_end=$(probe part.mkv v packet=pts_time,duration_time | sort -g | tail -n 1 \
    | awk -F, '{ print $1 + $2 }')
  # Every packet of the source's audio that plays between the two, and no other.
  same "a part: the audio that plays with it" \
    "probe late.ts a packet=pts_time,duration_time | awk -F, -v a=$first -v b=$last_end '\$1 + \$2 > a + 0.0005 && \$1 < b - 0.0005 { printf \"%.3f\\n\", \$1 }'" \
    "probe part.mkv a packet=pts_time | awk '{ printf \"%.3f\\n\", \$1 }'"
else fail "a part of late.ts"; fi

# A part given as times, on the video's own clock from its first frame:
# the frames shown from 0.5 s to before 0.8 s after it, and their audio.
if "$kestrova" --quiet --codec ffv1 -s 0.5s -e 0:00.8 late.ts timed.mkv 2> err.txt; then
  same "a part by times: the frames shown then" \
    "probe late.ts v packet=pts_time | sort -g | awk 'NR == 1 { t = \$1 } \$1 >= t + 0.5 && \$1 < t + 0.8 { printf \"%.3f\\n\", \$1 }'" \
    "probe timed.mkv v packet=pts_time | sort -g | awk '{ printf \"%.3f\\n\", \$1 }'"
  "$kestrova" --quiet --codec ffv1 -s 15 -e 23 late.ts framed.mkv
  same "a part by times: the frames as by frame numbers" "frame_hashes framed.mkv" \
    "frame_hashes timed.mkv"
  same "a part by times: the audio as by frame numbers" "audio_packets framed.mkv" \
    "audio_packets timed.mkv"
else fail "a part of late.ts by times: $(cat err.txt)"; fi

# The chapters of a part: those wholly outside its frames go, the rest are
# cut to the span they show (from the first frame's start with --start, to
# the last frame's end with --end), in Matroska and in MP4, which write
# their chapters after the frames; MP4's first chapter starts with the file.
# NUT writes them before, so it says that they are whole.
chapters() {
  ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of csv=p=0 "$1" \
    | awk -F, -v a="${2-}" -v b="${3-}" '{ s = $1; e = $2
        if ((a != "" && e <= a) || (b != "" && s >= b)) next
        if (a != "" && s < a) s = a
        if (b != "" && e > b) e = b
        printf "%.3f %.3f %s\n", s, e, $3 }'
}
for range in "-s 20" "-s 5 -e 20" "-e 10" "-s 12 -e 17"; do
  # shellcheck disable=SC2086
  if "$kestrova" --quiet -y $range tagged.mkv part.mkv 2> err.txt &&
     "$kestrova" --quiet -y $range tagged.mkv part.mp4 2>> err.txt; then
    # The span the part's frames show (MP4 gives its frames no duration).
    a='' b=''
    [[ $range == *-s* ]] && a=$(probe part.mkv v packet=pts_time | sort -g | head -n 1)
    [[ $range == *-e* ]] && b=$(probe part.mkv v packet=pts_time,duration_time | sort -g \
      | tail -n 1 | awk -F, '{ print $1 + $2 }')
    same "chapters of $range in .mkv" "chapters tagged.mkv '$a' '$b'" "chapters part.mkv"
    same "chapters of $range in .mp4" "chapters tagged.mkv '$a' '$b' | sed '1s/^[0-9.]* /0.000 /'" \
      "chapters part.mp4"
  else fail "$range tagged.mkv: $(cat err.txt)"; fi
done
if "$kestrova" --codec ffv1 -s 20 tagged.mkv part.nut 2> err.txt \
  && grep -q 'chapters of "tagged.mkv" are written whole' err.txt; then
  same "NUT: the chapters whole" "chapters tagged.mkv" "chapters part.nut"
else fail "-s 20 into NUT: $(cat err.txt)"; fi

# A part past the end would be a file of no frames, which players cannot
# read: none is made.
if "$kestrova" --quiet -s 500 late.ts none.mkv 2> err.txt; then fail "-s 500 made a file"
elif [[ -e none.mkv ]] || ! grep -q 'leaves none to write' err.txt; then
  fail "-s 500: $(cat err.txt)"
else pass "a part past the end makes no file"; fi
# What the user can change is bad input, status 2, as the media module
# raises it (and an unknown --pix-fmt bad usage, with the hint); nothing is
# written.
for run in "full.mkv refused.mkv" "--pix-fmt bogus deep.mkv refused.mkv" \
           "gap.mkv refused.mp4" "--codec nonesuch gap.mkv refused.mkv"; do
  status=0
  # shellcheck disable=SC2086
  "$kestrova" --quiet $run 2> err.txt || status=$?
  hint=$([[ $run == --pix-fmt* ]] && echo 2 || echo 1)
  if [[ $status != 2 || $(wc -l < err.txt) != "$hint" ]] || ls refused.* > /dev/null 2>&1; then
    fail "$run: status $status, $(cat err.txt)"
  else pass "$run: refused as bad input"; fi
done

# Encoder options that make the encoder read or write files of its own,
# two-pass encoding and options that would change the timestamps are
# refused (status 2) before any encoder sees them: nothing is written, and
# INPUT, over which dump-yuv would write raw video, stays as it was.
: > err.txt
cp late.ts victim.ts
files_before=$(ls -a)
for opt in x264-params=dump-yuv=victim.ts flags=+pass1 stats=x264.log passlogfile=pass \
           x265-params=csv=frames.csv x264opts=opencl=1 time_base=1/25 x264-params=fps=25; do
  cp late.ts victim.ts
  status=0
  "$kestrova" --quiet --codec-opt "$opt" victim.ts refused.mkv 2> err.txt || status=$?
  if [[ $status != 2 ]] || ! grep -q -- "^kestrova: --codec-opt $opt: " err.txt; then
    fail "--codec-opt $opt: status $status, $(cat err.txt)"
  elif [[ $(ls -a) != "$files_before" ]] || ! cmp -s late.ts victim.ts; then
    fail "--codec-opt $opt was refused, but files changed: $(ls -a)"
  else pass "--codec-opt $opt is refused, and nothing written"; fi
done

# What the encoder or the muxer refuses is the user's to change (status 2),
# said in kestrova's words with libav's reason: the format the encoder would
# not take, a bad value (as an unknown option is), a setting x264 only warns
# of, a container that cannot be written to a FIFO.
while IFS='|' read -r run said; do
  status=0
  # shellcheck disable=SC2086
  "$kestrova" --quiet $run 2> err.txt || status=$?
  if [[ $status != 2 ]] || ! grep -qF -- "$said" err.txt || [[ $(wc -l < err.txt) != 1 ]] ||
     ls refused.* .kestrova-* > /dev/null 2>&1; then
    fail "$run: status $status, $(cat err.txt)"
  else pass "$run: refused in kestrova's words"; fi
done <<'RUNS'
--codec mjpeg late.ts refused.mkv|the mjpeg encoder refused 720x480 yuv420p limited-range video for "refused.mkv": Non full-range YUV
--codec-opt crf=abc late.ts refused.mkv|--codec-opt crf=abc: the libx264 encoder's crf takes a number from -1 to
--codec-opt x264-params=junk=1 late.ts refused.mkv|--codec-opt x264-params=junk=1: the libx264 encoder did not take it: Error parsing option 'junk = 1'
RUNS
mkfifo fifo.mp4
{ cat fifo.mp4 > /dev/null & } 2> /dev/null
status=0
"$kestrova" --quiet --no-audio late.ts fifo.mp4 2> err.txt || status=$?
if [[ $status != 2 ]] || ! grep -q 'MP4 .* needs a file it can seek in' err.txt; then
  fail "a FIFO as .mp4: status $status, $(cat err.txt)"
else pass "a FIFO as .mp4 is refused: MP4 needs a file it can seek in"; fi
wait
rm fifo.mp4

# YUV4MPEG2 is the command's own whatever OUTPUT is: a YUV4MPEG2 INPUT, a
# file named .y4m or standard input, is read by kestrova's reader on every
# route, with the same messages and statuses, and a media OUTPUT gets its
# frames as a YUV4MPEG2 OUTPUT would, timed by the header's rate.
echo "not a stream" > fake.y4m
printf 'YUV4MPEG2 W60000 H30000 F25:1 Ip C420jpeg\n' > huge.y4m
for out in refused.y4m refused.mkv; do
  while IFS='|' read -r in said; do
    status=0
    "$kestrova" --quiet "$in" "$out" 2> err.txt || status=$?
    if [[ $status != 2 ]] || ! grep -qF -- "$said" err.txt || ls refused.* > /dev/null 2>&1; then
      fail "$in to $out: status $status, $(cat err.txt)"
    else pass "$in to $out: kestrova's reader says so, status 2"; fi
  done <<'RUNS'
fake.y4m|"fake.y4m" is not a YUV4MPEG2 stream
huge.y4m|a frame of 60000 x 30000 is larger than 1 GiB
RUNS
done
if "$kestrova" --quiet --codec ffv1 - piped.mkv < late.y4m 2> err.txt; then
  "$kestrova" --quiet late.y4m piped.y4m
  same "YUV4MPEG2 from a pipe to FFV1: the y4m path's frames" "frame_hashes piped.y4m" \
    "frame_hashes piped.mkv"
  same "YUV4MPEG2 to FFV1: timed by the header's rate" \
    "seq 0 29 | awk '{ printf \"%.2f\\n\", \$1 * 1001 / 30000 }'" \
    "probe piped.mkv v packet=pts_time | sort -g | awk '{ printf \"%.2f\\n\", \$1 }'"
  same "YUV4MPEG2 to FFV1: its aspect ratio and field order" "echo 221:150,tt" \
    "probe piped.mkv v stream=field_order,sample_aspect_ratio"
else fail "YUV4MPEG2 from a pipe to .mkv: $(cat err.txt)"; fi

# The encoder's options go to a media OUTPUT only.
if "$kestrova" --quiet --codec ffv1 late.ts wrong.y4m 2> err.txt; then fail "--codec for y4m"
elif ! grep -q -- '--codec needs a media file as OUTPUT' err.txt; then fail "--codec: $(cat err.txt)"
else pass "--codec is refused for a YUV4MPEG2 OUTPUT"; fi

# Statistics and YUV4MPEG2 output of a media file are the y4m path's.
"$kestrova" --quiet --stats media.csv late.ts media.y4m
"$kestrova" --quiet --stats y4m.csv late.y4m y4m.y4m
same "statistics of a media file" "cut -d, -f1,3-5 y4m.csv" "cut -d, -f1,3-5 media.csv"
# Its times are the frames' timestamps from the start of the file (the
# audio's, half a second before the video).
start=$(ffprobe -v error -show_entries format=start_time -of csv=p=0 late.ts)
probe late.ts v:0 frame=pts_time > pts.txt
if tail -n +2 media.csv | cut -d, -f2 | paste -d' ' - pts.txt | awk -v start="$start" '
     { d = $1 - ($2 - start); if (d < -2e-6 || d > 2e-6) bad = 1; n++ }
     END { exit bad || n == 0 || $1 < 0.49 }' \
   && [[ $(tail -n +2 y4m.csv | head -n 2 | cut -d, -f2 | paste -sd' ') == "0.000000 0.033367" ]]; then
  pass "statistics give a media file's timestamps, and the y4m path's rate"
else
  fail "statistics' times: $(head -n 3 media.csv | paste -sd' ') / $(head -n 3 pts.txt | paste -sd' ')"
fi
same "YUV4MPEG2 frames of a media file" "tail -c +\$(( \$(head -n 1 y4m.y4m | wc -c) + 1 )) y4m.y4m" \
  "tail -c +\$(( \$(head -n 1 media.y4m | wc -c) + 1 )) media.y4m"

# The preview of a media file's frame is the y4m path's, byte for byte.
"$kestrova" --quiet --preview media.png --frame 7 late.ts
"$kestrova" --quiet --preview y4m.png --frame 7 late.y4m
same "preview of a media file" "md5sum < y4m.png" "md5sum < media.png"

# -n keeps an existing file; a run that fails half way leaves it as it was
# and no temporary beside it.
echo kept > out.mkv
if "$kestrova" --quiet -n late.ts out.mkv 2> err.txt; then fail "-n replaced out.mkv"
elif [[ $(cat out.mkv) != kept ]] || ! grep -q 'exists, and -n keeps it' err.txt; then
  fail "-n: $(cat err.txt)"
else pass "-n keeps an existing media file"; fi
# A file size limit of 64 KiB stops the run part of the way into out.mkv.
if (ulimit -f 64 && exec "$kestrova" --quiet -y late.ts out.mkv 2> err.txt); then
  fail "a run past the file size limit succeeded"
elif [[ $(cat out.mkv) != kept ]] || ls -a | grep -q '^\.kestrova-'; then
  fail "a failed run touched out.mkv or left a temporary: $(ls -a)"
elif ! grep -q 'File too large' err.txt; then fail "a failed run said: $(cat err.txt)"
else pass "a run that fails half way leaves the old file"; fi

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
