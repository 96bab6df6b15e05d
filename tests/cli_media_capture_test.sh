#!/usr/bin/env bash
# The kestrova command on media files as real captures bring them, made
# small by ffmpeg here: damaged packets, each checked against what ffmpeg
# itself makes of the file, and the messages and statuses the user sees.
#
# usage: tests/cli_media_capture_test.sh KESTROVA
set -euo pipefail
kestrova=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passes=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
same() {
  if diff <(eval "$2") <(eval "$3") > diff.txt; then pass "$1"; else fail "$1"; head -n 5 diff.txt; fi
}
ff() { ffmpeg -nostdin -v error -y "$@"; }
probe() {
  ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1" \
    | sed 's/,*$//' | grep -v '^$'
}
# The frames ffmpeg decodes from a file's video (or STREAM).
decoded() { ffprobe -v quiet -count_frames -select_streams "${2:-v}" \
  -show_entries stream=nb_read_frames -of csv=p=0 "$1" | sed 's/,*$//' | grep -v '^$' | head -n 1; }
# Writes BYTES (printf's escapes) into FILE at OFFSET, in place.
patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# H.264 in Matroska, 100 frames, each block's payload (after its 4-byte
# block header) a 4-byte NAL length and the NAL.
ff -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=4" -c:v libx264 -preset ultrafast \
  -g 25 -pix_fmt yuv420p clean.mkv
mapfile -t blocks < <(probe clean.mkv v packet=pos)

# Damaged packets: two whose NAL length runs past the packet, which the
# decoder rejects, and one whose slice data is zeroed, which it conceals.
# ffmpeg writes the frames it decodes and goes on; so does kestrova, saying
# what it concealed, and --stats marks the damaged frames.
cp clean.mkv damaged.mkv
for n in 30 60; do patch damaged.mkv $((blocks[n] + 4)) '\x7f\xff\xff\xff'; done
dd if=/dev/zero of=damaged.mkv bs=1 seek=$((blocks[45] + 200)) count=100 conv=notrunc status=none
if "$kestrova" --stats damaged.csv damaged.mkv out.mkv 2> err.txt; then
  same "damaged: every frame ffmpeg decodes is written" "decoded damaged.mkv" "decoded out.mkv"
  same "damaged: the closing line counts the damage" "echo yes" \
    "grep -q '1 damaged frame concealed, 2 packets that would not decode left out$' err.txt && echo yes"
  same "damaged: --stats marks the damaged frame" "echo 1" \
    "awk -F, 'NR > 1 && \$6 == 1' damaged.csv | wc -l"
  same "damaged: --stats keeps its columns" "echo frame,time,selected,changed,percent,damaged" "head -n 1 damaged.csv"
else fail "damaged.mkv: $(cat err.txt)"; fi
# libav's own lines ("[h264 @ 0x…] Invalid NAL unit size") are the
# command's to tell: none reaches the terminal, and --quiet prints nothing.
same "damaged: no line of libav's" "echo 0" "grep -c '^\[' err.txt"
"$kestrova" --quiet damaged.mkv quiet.mkv 2> err.txt || true
same "damaged: --quiet prints nothing" "echo -n" "cat err.txt"
# --verbose shows libav's lines too, as the command's.
"$kestrova" --verbose damaged.mkv verbose.mkv 2> err.txt || true
same "damaged: --verbose shows libav's words" "echo yes" \
  "grep -q '^kestrova: libav: \[h264\] Invalid NAL unit size' err.txt && echo yes"
# A file whose every packet is rejected still fails, saying why.
cp clean.mkv undecodable.mkv
for n in "${!blocks[@]}"; do patch undecodable.mkv $((blocks[n] + 4)) '\x7f\xff\xff\xff'; done
if "$kestrova" --quiet undecodable.mkv none.mkv 2> err.txt; then fail "undecodable.mkv was written"
elif ! grep -q 'has no video frame that decodes: 100 packets failed (Invalid data' err.txt ||
     [[ -e none.mkv ]]; then fail "undecodable.mkv: $(cat err.txt)"
else pass "a file of no frame that decodes fails"; fi

# Two captures joined with cat: the second's clock starts again. As ffmpeg
# does, it goes on after the first, every stream moved by one amount, so
# that it keeps its own sync; a note says so.
for part in 1 2; do
  ff -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=1" \
    -f lavfi -i "sine=frequency=$((part * 440)):sample_rate=48000:duration=1" \
    -c:v mpeg2video -q:v 3 -c:a mp2 -b:a 128k "part$part.ts"
done
cat part1.ts part2.ts > joined.ts
# A stream's sorted times in the joined output, those of part 2 less the
# amount they moved by: each part's times, and that amount once.
split_times() {  # OUTPUT STREAM: part 1's times, then part 2's moved back, and the amount
  local first; first=$(probe part1.ts "$2" packet=pts_time | wc -l)
  probe "$1" "$2" packet=pts_time | sort -g | awk -v n="$first" -v t0="$(probe part2.ts "$2" packet=pts_time | sort -g | head -n 1)" '
    NR <= n { printf "%.3f\n", $1; next }
    NR == n + 1 { moved = $1 - t0; printf "moved\n" }
    { printf "%.3f\n", $1 - moved }'
}
part_times() { { probe part1.ts "$1" packet=pts_time | sort -g; echo moved; probe part2.ts "$1" packet=pts_time | sort -g; } | awk '/moved/ { print; next } { printf "%.3f\n", $1 }'; }
moved_by() {  # OUTPUT STREAM: how far part 2's first time moved
  local first; first=$(probe part1.ts "$2" packet=pts_time | wc -l)
  paste -d ' ' <(probe "$1" "$2" packet=pts_time | sort -g | sed -n "$((first + 1))p") \
    <(probe part2.ts "$2" packet=pts_time | sort -g | head -n 1) | awk '{ printf "%.3f\n", $1 - $2 }'
}
if "$kestrova" joined.ts joined.mkv 2> err.txt; then
  same "joined: every frame, each part's times kept" "part_times v" "split_times joined.mkv v"
  same "joined: all the audio, each part's times kept" "part_times a" "split_times joined.mkv a"
  same "joined: the audio packets" \
    "{ ffmpeg -nostdin -v error -i part1.ts -map 0:a -c copy -f framemd5 -; ffmpeg -nostdin -v error -i part2.ts -map 0:a -c copy -f framemd5 -; } | grep -v '^#' | cut -d, -f5,6" \
    "ffmpeg -nostdin -v error -i joined.mkv -map 0:a -c copy -f framemd5 - | grep -v '^#' | cut -d, -f5,6"
  same "joined: both streams moved alike" "moved_by joined.mkv v" "moved_by joined.mkv a"
  same "joined: part 2 follows part 1" "echo yes" \
    "awk -v m=\$(moved_by joined.mkv v) 'BEGIN { if (m > 0.9) print \"yes\" }'"
  same "joined: a note says so" "echo yes" "grep -q 'joined.ts\" jump back after frame' err.txt && echo yes"
else fail "joined.ts: $(cat err.txt)"; fi

# A timestamp damaged in Matroska, which holds no jumps: it is moved to
# follow the one before, as ffmpeg's muxing moves it, and noted; neither a
# copied stream's nor the video's ends the run.
ff -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v libx264 -preset ultrafast \
  -c:a mp2 av.mkv
# A block's timestamp is 2 bytes after its track number, from its cluster's.
for stream in a v; do
  cp av.mkv "back-$stream.mkv"
  patch "back-$stream.mkv" $(($(probe av.mkv $stream packet=pos | sed -n 31p) + 1)) '\x00\x10'
  if "$kestrova" "back-$stream.mkv" "back-$stream-out.mkv" 2> err.txt; then
    if [[ $stream == a ]]; then
      same "a timestamp back in the audio: every packet written" \
        "probe av.mkv a packet=size" "probe back-a-out.mkv a packet=size"
    else
      same "a timestamp back in the video: every frame written" "decoded av.mkv" \
        "decoded back-v-out.mkv"
    fi
    same "a timestamp back in stream $stream: noted" "echo yes" \
      "grep -q 'went back: each was moved to follow' err.txt && echo yes"
  else fail "a timestamp back in stream $stream: $(cat err.txt)"; fi
done

# Interlaced H.264 in a Matroska file whose FieldOrder says progressive:
# the decoder flags every frame interlaced, and those flags decide, so the
# stream gives the same result as in MPEG-TS, which has no such element.
ff -f lavfi -i "testsrc2=size=320x240:rate=30000/1001,tinterlace=mode=merge,setfield=tff,trim=duration=1" \
  -c:v libx264 -preset ultrafast -flags +ildct+ilme -field_order progressive -pix_fmt yuv420p said.mkv
ff -i said.mkv -c copy said.ts
interlacing() { head -n 1 "$1" | tr ' ' '\n' | grep '^I'; }
if "$kestrova" --quiet --stats said-mkv.csv said.mkv said-mkv.y4m 2> err.txt &&
   "$kestrova" --quiet --stats said-ts.csv said.ts said-ts.y4m 2>> err.txt &&
   "$kestrova" --quiet said.mkv said-out.mkv 2>> err.txt; then
  same "progressive FieldOrder, interlaced frames: filtered as in MPEG-TS" "cat said-ts.csv" \
    "cat said-mkv.csv"
  same "progressive FieldOrder, interlaced frames: an interlaced header" "echo interlaced" \
    "interlacing said-mkv.y4m | grep -qv Ip && echo interlaced"
  same "progressive FieldOrder, interlaced frames: coded as interlaced" "echo 1" \
    "probe said-out.mkv v frame=interlaced_frame | sort -u | head -n 1"
else fail "said.mkv: $(cat err.txt)"; fi

# FFV1, the default in AVI and NUT, which hold neither a field order nor
# colour tags, codes each frame's field order itself: the frames are
# flagged as the run takes the video, here by the source's FieldOrder (top
# first) where MJPEG's frames carry no word. The colour tags are lost, and
# a note says so.
ff -f lavfi -i "testsrc2=size=320x240:rate=30000/1001,tinterlace=mode=merge,trim=duration=0.5" \
  -c:v mjpeg -field_order tt -pix_fmt yuvj422p -color_primaries bt709 -color_trc bt709 \
  -colorspace bt709 mjpeg.mkv
for container in avi nut; do
  if "$kestrova" mjpeg.mkv "mjpeg.$container" 2> err.txt; then
    same "MJPEG to .$container: each frame flagged top field first" "echo 1,1" \
      "probe mjpeg.$container v frame=interlaced_frame,top_field_first | sort -u"
    same "MJPEG to .$container: the colour tags lost, and said" "echo yes" \
      "grep -q 'holds no colour tags, nor does ffv1.s bitstream' err.txt && echo yes"
  else fail "mjpeg.mkv to .$container: $(cat err.txt)"; fi
done

# MPEG-TS whose timestamps wrap past 2^33 half a second in: libavformat
# counts its start before 0, which MP4 and MOV would hide (their edit lists
# take it for an encoder's lead-in). Every frame and all the audio are kept,
# every stream moved later alike, as in the other containers.
ff -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v mpeg2video -q:v 3 -c:a aac \
  -output_ts_offset 95441.8 wrap.ts
starts() { ffprobe -v error -show_entries stream=start_time -of csv=p=0 "$1" | sed 's/,*$//' | grep -v '^$'; }
# The audio's start after the video's, to the hundredth of a second.
offset() { starts "$1" | awk 'NR == 1 { v = $1 } NR == 2 { printf "%.2f\n", $1 - v }'; }
same "wrap.ts starts before 0" "echo yes" \
  "ffprobe -v error -show_entries format=start_time -of csv=p=0 wrap.ts | awk '\$1 < 0 { print \"yes\" }'"
for container in mp4 mov mkv ts; do
  if "$kestrova" --quiet wrap.ts "wrapped.$container" 2> err.txt; then
    same "wrap.ts to .$container: every frame" "decoded wrap.ts" "decoded wrapped.$container"
    same "wrap.ts to .$container: all the audio" "decoded wrap.ts a" "decoded wrapped.$container a"
    same "wrap.ts to .$container: in sync" "offset wrap.ts" "offset wrapped.$container"
  else fail "wrap.ts to .$container: $(cat err.txt)"; fi
done

# AVI counts its video in chunks of one frame and starts its streams
# together, with no start time of its own: the frames are written evenly
# spaced from 0 (a gap as dropped frames), and the offset between audio and
# video is kept another way. Audio before the first frame is left out, with
# a note; PCM that starts after it gets the silence it lacks; other audio
# that starts after it is refused.
ff -itsoffset 0.5 -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1.5" -map 0:v -map 1:a \
  -c:v mpeg2video -q:v 3 -c:a mp2 audio-first.ts
first_frame=$(probe audio-first.ts v packet=pts_time | sort -g | head -n 1)
if "$kestrova" audio-first.ts audio-first.avi 2> err.txt; then
  same "AVI: the frames evenly spaced from 0" "seq 0 24" \
    "probe audio-first.avi v packet=pts | sort -n"
  same "AVI: the audio from the first frame on" \
    "probe audio-first.ts a packet=pts_time,duration_time | awk -F, -v f=$first_frame '\$1 + \$2 > f + 0.0005' | wc -l" \
    "probe audio-first.avi a packet=pts | wc -l"
  same "AVI: the audio left out is noted" "echo yes" \
    "grep -q 'starts its streams together, with the first frame: the 0.5[0-9]* s of stream #1' err.txt && echo yes"
else fail "audio-first.ts to AVI: $(cat err.txt)"; fi
for audio in pcm_s16le mp2; do
  ff -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=1" -itsoffset 0.3 \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:v ffv1 -c:a "$audio" \
    "video-first-$audio.mkv"
done
samples() { ffmpeg -nostdin -v info -i "$1" -map 0:a -af "${2:+$2,}volumedetect" -f null - 2>&1 \
  | sed -n 's/.*n_samples: //p'; }
if "$kestrova" --quiet video-first-pcm_s16le.mkv video-first.avi 2> err.txt; then
  same "AVI: PCM after the first frame gets 0.3 s of silence before it" "echo 62400" \
    "samples video-first.avi"
  same "AVI: the silence is silent" "echo -91.0" \
    "ffmpeg -nostdin -v info -i video-first.avi -map 0:a -af atrim=end=0.29,volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \([-0-9.]*\) dB/\1/p'"
else fail "video-first PCM to AVI: $(cat err.txt)"; fi
status=0
"$kestrova" --quiet video-first-mp2.mkv refused.avi 2> err.txt || status=$?
if [[ $status != 2 || -e refused.avi ]] ||
   ! grep -q 'starts 0.2[0-9]* s after the first frame, which "refused.avi" (AVI .*write .mkv' err.txt; then
  fail "video-first MP2 to AVI: status $status, $(cat err.txt)"
else pass "AVI: MP2 after the first frame is refused, naming .mkv"; fi

# Matroska's attachments (fonts for subtitles, notes) are streams without
# packets: copied where the container holds them, left out with a note
# elsewhere, and by --no-data.
printf 'notes on the capture\n' > notes.txt
ff -f lavfi -i "testsrc2=size=320x240:rate=25,trim=duration=1" -c:v ffv1 -attach notes.txt \
  -metadata:s:t mimetype=text/plain attached.mkv
attachments() { ffprobe -v error -select_streams t -show_entries stream_tags=filename,mimetype \
  -of csv=p=0 "$1"; }
if "$kestrova" --quiet attached.mkv attached-out.mkv 2> err.txt; then
  same "an attachment: copied with its tags" "attachments attached.mkv" "attachments attached-out.mkv"
  mkdir dumped
  (cd dumped && ffmpeg -nostdin -v quiet -dump_attachment:t "" -i ../attached-out.mkv -f null - || true)
  same "an attachment: its file as it was" "cat notes.txt" "cat dumped/notes.txt"
else fail "attached.mkv to .mkv: $(cat err.txt)"; fi
if "$kestrova" attached.mkv attached-out.mp4 2> err.txt; then
  same "an attachment: left out of MP4, with a note" "echo yes" \
    "grep -q 'the attachment \"notes.txt\" of \"attached.mkv\" is left out' err.txt && echo yes"
else fail "attached.mkv to .mp4: $(cat err.txt)"; fi
if "$kestrova" --quiet --no-data attached.mkv attached-none.mkv 2> err.txt; then
  same "an attachment: --no-data leaves it out" "echo -n" "attachments attached-none.mkv"
else fail "attached.mkv with --no-data: $(cat err.txt)"; fi

# A size change mid-stream (a DVB recording's programmes): each part of one
# size goes through with --start and --end, and a run over the change is
# refused (status 2), naming the frame and the options that cut the parts.
for size in 320x240 352x288; do
  ff -f lavfi -i "testsrc2=size=$size:rate=25,setfield=tff,trim=duration=1" -c:v mpeg2video \
    -flags +ildct+ilme -top 1 -q:v 3 "$size.ts"
done
printf "file '320x240.ts'\nfile '352x288.ts'\n" > sizes.txt
ff -f concat -i sizes.txt -c copy sized.ts
sizes() { probe "$1" v frame=width,height | uniq -c | awk '{ print $1, $2 }' | tr , x; }
change=$(sizes sized.ts | head -n 1 | cut -d ' ' -f 1)
status=0
"$kestrova" --quiet sized.ts sized.mkv 2> err.txt || status=$?
if [[ $status != 2 || -e sized.mkv ]] ||
   ! grep -q "changes at frame $change from 320x240 yuv420p to 352x288 yuv420p.*: --end $((change - 1)) writes the frames before it, --start $change those from it, and --on-change scale scales them to 320x240 yuv420p$" err.txt; then
  fail "a size change: status $status, $(cat err.txt)"
else pass "a size change is refused, naming the frame and the options"; fi
if "$kestrova" --quiet -e $((change - 1)) sized.ts before.mkv 2> err.txt &&
   "$kestrova" --quiet -s "$change" sized.ts after.mkv 2>> err.txt; then
  same "a size change: --end writes the part before" "sizes sized.ts | head -n 1" "sizes before.mkv"
  same "a size change: --start writes the part after" "sizes sized.ts | tail -n 1" "sizes after.mkv"
else fail "the parts of sized.ts: $(cat err.txt)"; fi
# --on-change scale writes every frame at the first part's size, scaling
# the rest field by field (as ffmpeg scales them by default), with a note.
if "$kestrova" --on-change scale sized.ts scaled.mkv 2> err.txt; then
  same "--on-change scale: every frame, at the first size" \
    "echo \$(decoded sized.ts) 320x240" "sizes scaled.mkv"
  same "--on-change scale: a note says they are resampled, by field" "echo yes" \
    "grep -q 'from $change are 352x288 yuv420p: they are scaled to 320x240 yuv420p field by field (resampled)' err.txt && echo yes"
else fail "--on-change scale: $(cat err.txt)"; fi

# MJPEG in AVI carries no field order: it is written as progressive with a
# note, and --field-order sets the output's, its coding and its flags, the
# filtering as it was.
ff -f lavfi -i "testsrc2=size=320x240:rate=30000/1001,tinterlace=mode=merge,trim=duration=0.5" \
  -c:v mjpeg -pix_fmt yuvj422p unsaid.avi
field_order() { probe "$1" v stream=field_order; }
if "$kestrova" --stats unsaid.csv unsaid.avi unsaid.mkv 2> err.txt; then
  same "no field order: written as progressive" "echo progressive" "field_order unsaid.mkv"
  same "no field order: a note says so" "echo yes" \
    "grep -q 'says nothing of its fields: .* (--field-order tff or bff' err.txt && echo yes"
else fail "unsaid.avi: $(cat err.txt)"; fi
for order in tff bff; do
  if "$kestrova" --quiet --field-order "$order" --stats "$order.csv" unsaid.avi "$order.mkv" \
       2> err.txt && "$kestrova" --quiet --field-order "$order" unsaid.avi "$order.y4m" 2>> err.txt; then
    same "--field-order $order: the output's field order" "echo ${order:0:1}${order:0:1}" \
      "field_order $order.mkv | tr tb tb"
    same "--field-order $order: coded as interlaced" "echo 1" \
      "probe $order.mkv v frame=interlaced_frame | sort -u | head -n 1"
    same "--field-order $order: the YUV4MPEG2 header's" "echo I${order:0:1}" \
      "head -n 1 $order.y4m | tr ' ' '\\n' | grep '^I'"
    same "--field-order $order: filtered as without it" "cat unsaid.csv" "cat $order.csv"
  else fail "--field-order $order: $(cat err.txt)"; fi
done

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
