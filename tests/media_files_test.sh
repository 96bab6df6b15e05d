#!/usr/bin/env bash
# Media files made by ffmpeg (tests/media_fixtures.sh) through COMMAND INPUT
# OUTPUT, checked with ffprobe: every frame kept with its timestamp (start
# offsets and gaps too), the copied audio packet for packet, field order,
# colour tags, metadata and chapters kept; FFV1 output decoded equal to
# REFERENCE's frames; formats and streams that cannot go through refused
# with what to do, and no file left.
#
# usage: tests/media_files_test.sh COMMAND REFERENCE
# REFERENCE is "source" when COMMAND filters nothing (its frames are the
# source's), or the kestrova command whose y4m path gives the frames.
set -euo pipefail
command=$1
reference=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/media_fixtures.sh" "$work"
cd "$work"

failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
run() { "$command" -y "$@" 2> err.txt; }  # each replaces the last OUTPUT

# ffprobe's values for one stream, one line a packet or stream, without the
# blank lines of side data or MPEG-TS's programs.
probe() {
  ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1" \
    | sed 's/,*$//' | grep -v '^$'
}
stream_probe() { probe "$@" | head -n 1; }
# The sorted presentation times of a stream's packets, to `digits` places.
times() { probe "$1" "$2" packet=pts_time | sort -g | awk -v d="$3" '{ printf "%.*f\n", d, $1 }'; }
# The packets of the audio, as bytes and as times (pts, duration).
audio_packets() { ffmpeg -nostdin -v error -i "$1" -map 0:a -c copy -f md5 -; }
audio_times() {
  probe "$1" a packet=pts_time,duration_time \
    | awk -F, -v d="$2" '{ printf "%.*f %.*f\n", d, $1, d, $2 }'
}
field_order() { stream_probe "$1" v stream=field_order; }
colours() { stream_probe "$1" v stream=color_range,color_space,color_primaries,color_transfer; }
pix_fmt() { stream_probe "$1" v stream=pix_fmt; }
# Each decoded frame's hash, in order, without its timestamp.
frame_hashes() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - | awk -F, '!/^#/ { print $NF }'; }
reference_hashes() {
  if [[ $reference == source ]]; then
    frame_hashes "$1"
  else
    ffmpeg -nostdin -v error -i "$1" -map 0:v -fps_mode passthrough -strict -1 -f yuv4mpegpipe - \
      | "$reference" --quiet -y - ref.y4m
    frame_hashes ref.y4m
  fi
}

same() {  # what, then two commands whose outputs must match
  local what=$1
  if diff <(eval "$2") <(eval "$3") > diff.txt; then pass "$what"; else
    fail "$what"; head -n 5 diff.txt; fi
}

# Video 0.5 s after the audio, MPEG-TS to MPEG-TS and to Matroska.
if run late.ts out.ts; then
  same "late.ts: video times" "times late.ts v 6" "times out.ts v 6"
  same "late.ts: audio packets" "audio_packets late.ts" "audio_packets out.ts"
  same "late.ts: audio times" "audio_times late.ts 6" "audio_times out.ts 6"
  same "late.ts: field order" "field_order late.ts" "field_order out.ts"
else fail "late.ts to out.ts: $(cat err.txt)"; fi
if run late.ts out.mkv; then
  same "late.ts in Matroska: video times" "times late.ts v 3" "times out.mkv v 3"
  same "late.ts in Matroska: audio packets" "audio_packets late.ts" "audio_packets out.mkv"
  same "late.ts in Matroska: audio times" "audio_times late.ts 3" "audio_times out.mkv 3"
else fail "late.ts to out.mkv: $(cat err.txt)"; fi

# MP4 and MOV keep the source's times exactly (their edit lists count in
# milliseconds unless told): 1.910522 stays 1.910522 in a 1/90000 track.
for out in out.mp4 out.mov; do
  if run --no-audio late.ts "$out"; then
    same "late.ts in ${out#out.}: video times to the microsecond" "times late.ts v 6" \
      "times $out v 6"
  else fail "late.ts to $out: $(cat err.txt)"; fi
done

# GStreamer's QuickTime reader plays no MPEG audio whose track starts after
# 0: MP2 that starts later than that is refused in MP4 and MOV, naming
# .mkv; from 0 it goes in.
for out in out.mp4 out.mov; do
  rm -f "$out"
  if run late.ts "$out"; then fail "late.ts's MP2 at 1.4 s went into $out"
  elif ! grep -q "stream #1 of \"late.ts\" (audio, mp2) cannot go into \"$out\" .* starting at 1.400 s" err.txt ||
       ! grep -q -- 'write .mkv, which holds it, or leave it out with --no-audio' err.txt ||
       [[ -e $out ]]; then
    fail "MP2 at 1.4 s in $out refused, but: $(cat err.txt)"
  else pass "MP2 at 1.4 s in $out refused, naming .mkv and --no-audio"; fi
  if run zero.mkv "$out"; then
    same "zero.mkv's MP2 from 0 in $out: audio packets" "audio_packets zero.mkv" "audio_packets $out"
    if command -v gst-launch-1.0 > /dev/null; then
      # The launch's errors and its status: one that reaches its time limit
      # ends with 124 and fails.
      same "zero.mkv's MP2 from 0 in $out: GStreamer plays it" "echo 0 0" \
        "timeout 60 gst-launch-1.0 filesrc location=$out ! qtdemux name=d d.audio_0 ! queue ! decodebin ! fakesink > gst.txt 2>&1; status=\$?; echo \$(grep -c ERROR gst.txt) \$status"
    fi
  else fail "zero.mkv to $out: $(cat err.txt)"; fi
done

# MPEG-1 and MPEG-2 count time in frames: each video time moves to the
# nearest tick of the encoder's clock, as with ffmpeg -copyts, less than half
# a frame from the source's; the rest is kept, and the program stream's
# multiplex keeps up with the video (libavformat reports no underflow).
nearest() {  # "near" when every video time of $2 is within half a frame of $1's
  paste -d ' ' <(times "$1" v 6) <(times "$2" v 6) | awk '
    { d = $2 - $1; if (d < 0) d = -d; if (d > most) most = d }
    END { if (most < 0.5 * 1001 / 30000) print "near"; else print "off by " most }'
}
durations() { probe "$1" v packet=duration_time | awk '{ printf "%.6f\n", $1 }' | sort -u; }
span() { ffprobe -v error -show_entries format=start_time,duration -of csv=p=0 "$1" \
  | awk -F, '{ printf "starts %.2f, lasts %.1f\n", $1, $2 }'; }
for out in out.mpg out.vob; do
  if run --verbose late.ts "$out"; then
    same "late.ts in $out: every video frame" "times late.ts v 6 | wc -l" "times $out v 6 | wc -l"
    same "late.ts in $out: video times" "echo near" "nearest late.ts $out"
    same "late.ts in $out: video durations" "durations late.ts" "durations $out"
    same "late.ts in $out: audio times" "audio_times late.ts 6" "audio_times $out 6"
    same "late.ts in $out: start and length" "span late.ts" "span $out"
    same "late.ts in $out: no buffer underflow" "echo 0" "grep -c underflow err.txt || true"
  else fail "late.ts to $out: $(cat err.txt)"; fi
done

# MPEG-TS cannot hold a decoding time before 0, which a B-frame encode of
# video from 0 gives its first frames: the muxer moves every stream by the
# same amount, keeping them in sync. Without B-frames the times are kept.
moved() {  # of a stream's times from zero.mkv to out.ts, once for each value
  paste -d ' ' <(times zero.mkv "$1" 6) <(times out.ts "$1" 6) \
    | awk '{ printf "%.3f\n", $2 - $1 }' | sort -u
}
if run zero.mkv out.ts; then
  same "zero.mkv in MPEG-TS: the video moved by one amount" "moved v | wc -l" "echo 1"
  same "zero.mkv in MPEG-TS: the audio moved with it" "moved v" "moved a"
  same "zero.mkv in MPEG-TS: moved forward" "echo yes" "moved v | awk '\$1 > 0 { print \"yes\" }'"
else fail "zero.mkv to out.ts: $(cat err.txt)"; fi
if run --codec-opt bf=0 zero.mkv out.ts; then
  same "zero.mkv in MPEG-TS without B-frames: video times" "times zero.mkv v 6" "times out.ts v 6"
  same "zero.mkv in MPEG-TS without B-frames: audio times" "audio_times zero.mkv 6" \
    "audio_times out.ts 6"
else fail "zero.mkv to out.ts without B-frames: $(cat err.txt)"; fi

# A gap in the video, kept in the FFV1 archive and in MP4 (without the PCM
# audio, which MP4 cannot hold).
if run --codec ffv1 gap.mkv out.mkv; then
  same "gap.mkv: video times" "times gap.mkv v 3" "times out.mkv v 3"
  same "gap.mkv: audio packets" "audio_packets gap.mkv" "audio_packets out.mkv"
  same "gap.mkv: FFV1 frames" "reference_hashes gap.mkv" "frame_hashes out.mkv"
  same "gap.mkv: field order" "field_order gap.mkv" "field_order out.mkv"
else fail "gap.mkv to FFV1: $(cat err.txt)"; fi
# MP4 has no PCM; MPEG-TS would write it as unknown data, the program
# stream refuses it without naming it.
for out in out.mp4 out.ts out.mpg; do
  rm -f "$out"
  if run gap.mkv "$out"; then fail "PCM audio went into $out"
  elif ! grep -q "stream #1 of \"gap.mkv\" (audio, pcm_s16le) cannot go into \"$out\"" err.txt ||
       ! grep -q -- 'write .mkv, which holds it, or leave it out with --no-audio' err.txt; then
    fail "PCM in $out refused, but: $(cat err.txt)"
  elif [[ -e $out ]]; then fail "PCM in $out refused, but $out was left"
  else pass "PCM in $out refused, naming the stream, .mkv and --no-audio"; fi
done
if run --no-audio gap.mkv out.mp4; then
  same "gap.mkv in MP4: video times" "times gap.mkv v 3" "times out.mp4 v 3"
else fail "gap.mkv to MP4 without audio: $(cat err.txt)"; fi

# Interlaced H.264 with AAC, colour tags, a title and chapters.
if run tagged.mkv out.mkv; then
  same "tagged.mkv: video times" "times tagged.mkv v 3" "times out.mkv v 3"
  same "tagged.mkv: audio packets" "audio_packets tagged.mkv" "audio_packets out.mkv"
  same "tagged.mkv: colour tags" "colours tagged.mkv" "colours out.mkv"
  same "tagged.mkv: field order" "field_order tagged.mkv" "field_order out.mkv"
  same "tagged.mkv: title and chapters" \
    "ffprobe -v error -show_entries format_tags=title:chapter=start_time,end_time:chapter_tags=title -of csv=p=0 tagged.mkv" \
    "ffprobe -v error -show_entries format_tags=title:chapter=start_time,end_time:chapter_tags=title -of csv=p=0 out.mkv"
  same "tagged.mkv: H.264 coded as interlaced" "echo interlaced" \
    "ffprobe -v error -show_frames -select_streams v -read_intervals %+#1 out.mkv | grep -q interlaced_frame=1 && echo interlaced"
else fail "tagged.mkv: $(cat err.txt)"; fi

# A stream that says no field order is read as its first frame says: a
# progressive one stays progressive, in every container and encoder.
interlaced_frame() {
  ffprobe -v error -select_streams v -show_entries frame=interlaced_frame -read_intervals %+#1 \
    -of csv=p=0 "$1" | sed 's/,*$//' | head -n 1
}
for out in out.mkv out.mpg; do
  if run still.avi "$out"; then
    same "still.avi in $out: progressive" "echo progressive" "field_order $out"
    same "still.avi in $out: frames coded progressive" "echo 0" "interlaced_frame $out"
  else fail "still.avi to $out: $(cat err.txt)"; fi
done

# NTSC DV's 4:1:1 in FFV1.
if run --codec ffv1 ntsc.dv out.mkv; then
  same "ntsc.dv: FFV1 frames" "reference_hashes ntsc.dv" "frame_hashes out.mkv"
  same "ntsc.dv: stays 4:1:1" "echo yuv411p" \
    "pix_fmt out.mkv"
  same "ntsc.dv: audio packets" "audio_packets ntsc.dv" "audio_packets out.mkv"
  same "ntsc.dv: bottom field first" "echo bb" "field_order out.mkv"
else fail "ntsc.dv to FFV1: $(cat err.txt)"; fi

# 10-bit video is filtered and written at its depth: ProRes to FFV1 keeps
# every frame the y4m path gives; the default encoder takes it too.
if run --codec ffv1 prores.mov out.mkv; then
  same "prores.mov: FFV1 frames" "reference_hashes prores.mov" "frame_hashes out.mkv"
  same "prores.mov: stays 10-bit 4:2:2" "echo yuv422p10le" "pix_fmt out.mkv"
  same "prores.mov: top field first" "echo tt" "field_order out.mkv"
else fail "prores.mov to FFV1: $(cat err.txt)"; fi
if run deep.mkv out.mkv; then
  same "deep.mkv: stays 10-bit by default" "echo yuv422p10le" "pix_fmt out.mkv"
else fail "deep.mkv: $(cat err.txt)"; fi
# 4:4:4 is refused with the conversion that keeps its depth.
rm -f out.mkv
if run full.mkv out.mkv; then fail "4:4:4 video was filtered as it is"
elif ! grep -q 'yuv444p10le (10-bit 4:4:4).*--pix-fmt yuv422p10le' err.txt; then
  fail "4:4:4 refused, but: $(cat err.txt)"
elif [[ -e out.mkv ]]; then fail "4:4:4 refused, but out.mkv was left"
else pass "4:4:4 refused with --pix-fmt yuv422p10le"; fi
# --pix-fmt still converts where asked.
if run --pix-fmt yuv422p --codec ffv1 deep.mkv out.mkv; then
  same "deep.mkv converted: 8-bit 4:2:2" "echo yuv422p" \
    "pix_fmt out.mkv"
  same "deep.mkv converted: every frame" "times deep.mkv v 3" "times out.mkv v 3"
else fail "deep.mkv with --pix-fmt yuv422p: $(cat err.txt)"; fi

# The audio each container carries as itself, and what it refuses before
# anything is written (no file, a container that holds it named): each row
# lists what the container takes, every other codec is refused. FLAC in MP4
# and QuickTime and Opus in QuickTime are refused by libavformat when the
# header is written, with its own reason; the command then removes the file.
declare -A takes=(
  [ts]="aac ac3 mp2 mp3 opus"
  [mp4]="aac ac3 mp2 mp3 opus"
  [mov]="aac ac3 mp2 mp3 pcm_s16le"
  [mkv]="aac ac3 mp2 mp3 pcm_s16le flac opus"
  [nut]="aac ac3 mp2 mp3 pcm_s16le flac opus"
  [avi]="aac ac3 mp2 mp3 pcm_s16le flac"
  [mpg]="ac3 mp2 mp3"
)
late_refusals=" mp4:flac mov:flac mov:opus "
declare -A encoder=([mp3]=libmp3lame [opus]=libopus)
for codec in aac ac3 mp2 mp3 pcm_s16le flac opus; do
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 0.2 -c:v ffv1 -c:a "${encoder[$codec]:-$codec}" "sound-$codec.mkv"
done
for container in "${!takes[@]}"; do
  out=out.$container
  for codec in aac ac3 mp2 mp3 pcm_s16le flac opus; do
    what="$codec in .$container"
    rm -f "$out"
    status=0
    run "sound-$codec.mkv" "$out" || status=$?
    if [[ " ${takes[$container]} " == *" $codec "* ]]; then
      # MP4 names MPEG-1 audio of every layer mp3.
      read_back=$codec
      [[ $container == mp4 && $codec == mp2 ]] && read_back=mp3
      if ((status != 0)); then fail "$what: $(cat err.txt)"
      else same "$what: carried" "echo $read_back" "stream_probe $out a stream=codec_name"; fi
    elif ((status == 0)); then fail "$what went through"
    elif [[ $late_refusals == *" $container:$codec "* ]]; then
      if [[ $reference != source && -e $out ]]; then fail "$what refused, but $out was left"
      else pass "$what refused"; fi
    elif [[ -e $out ]]; then fail "$what refused, but $out was left"
    elif ! grep -q "(audio, $codec) cannot go into \"$out\".*write .mkv, which holds it" err.txt; then
      fail "$what refused, but: $(cat err.txt)"
    else pass "$what refused"; fi
  done
done

# An encoder that cannot open leaves nothing behind.
rm -f out.mkv
if run --codec-opt profile=baseline --pix-fmt yuv422p tagged.mkv out.mkv; then
  fail "libx264's baseline profile took 4:2:2"
elif [[ -e out.mkv ]] || ! grep -q 'libx264' err.txt; then
  fail "a failed encoder: $(cat err.txt); $(ls)"
else pass "a failed encoder leaves no file"; fi

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
