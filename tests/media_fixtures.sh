#!/usr/bin/env bash
# Makes the small media files the media tests read, in DIR, with ffmpeg:
#   late.ts    interlaced MPEG-2 (top field first) whose video starts 0.5 s
#              after its MP2 audio
#   gap.mkv    MPEG-2 with PCM audio and a one-second gap in its video
#              timestamps after frame 9, as a capture with dropped frames has
#   ntsc.dv    NTSC DV: 4:1:1, bottom field first, with its audio
#   tagged.mkv interlaced H.264 with AAC audio, bt709 colour tags, a title
#              and two chapters
#   deep.mkv   10-bit 4:2:2 FFV1
#   prores.mov 10-bit 4:2:2 ProRes, top field first
#   full.mkv   10-bit 4:4:4 FFV1, which the filter does not take as it is
#   zero.mkv   FFV1 with MP2 audio, both starting at 0 (the video a frame
#              of audio later, as ffmpeg writes it)
#   still.avi  progressive MPEG-4 part 2, whose stream says no field order
#   bframes.mp4 interlaced H.264 with B-frames (pyramid, short GOPs), so that
#              frames are decoded out of the order they are shown in
#   gop.ts     interlaced MPEG-2 with B-frames in open GOPs, in MPEG-TS
# Each but still.avi is a second or two of woven frames, whose fields were taken at
# different times, so that the filter has comb to find.
# usage: tests/media_fixtures.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
woven="testsrc2=size=720x240:rate=60000/1001,tinterlace=mode=merge"
ff() { ffmpeg -nostdin -v error -y "$@"; }

ff -itsoffset 0.5 -f lavfi -i "$woven,setfield=tff" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -map 0:v -map 1:a -t 1.5 \
  -c:v mpeg2video -flags +ildct+ilme -top 1 -q:v 3 -c:a mp2 -b:a 128k late.ts

ff -f lavfi -i "$woven,setfield=tff,trim=duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -map 0:v -map 1:a \
  -vf "setpts='PTS+if(gte(N,10),1/TB,0)'" -fps_mode passthrough \
  -c:v mpeg2video -flags +ildct+ilme -field_order tt -q:v 3 -c:a pcm_s16le gap.mkv

ff -f lavfi -i "$woven,setfield=bff,trim=duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -map 0:v -map 1:a \
  -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 ntsc.dv

cat > chapters.txt <<'META'
;FFMETADATA1
title=A woven test
[CHAPTER]
TIMEBASE=1/1000
START=0
END=500
title=First
[CHAPTER]
TIMEBASE=1/1000
START=500
END=1000
title=Second
META
ff -f lavfi -i "$woven,setfield=tff,trim=duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -i chapters.txt \
  -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 \
  -c:v libx264 -preset ultrafast -flags +ildct+ilme -x264opts tff=1 -field_order tt -pix_fmt yuv420p \
  -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
  -c:a aac -b:a 96k tagged.mkv

ff -f lavfi -i "$woven,setfield=tff,trim=duration=0.5" -c:v ffv1 -pix_fmt yuv422p10le deep.mkv
ff -f lavfi -i "$woven,setfield=tff,trim=duration=0.5" -c:v prores_ks -pix_fmt yuv422p10le \
  -field_order tt prores.mov
ff -f lavfi -i "$woven,setfield=tff,trim=duration=0.2" -c:v ffv1 -pix_fmt yuv444p10le full.mkv

ff -f lavfi -i "$woven,setfield=tff,trim=duration=0.5" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -c:v ffv1 -c:a mp2 zero.mkv

ff -f lavfi -i "testsrc2=size=720x480:rate=25,trim=duration=0.4" -c:v mpeg4 -q:v 3 still.avi
ff -f lavfi -i "$woven,setfield=tff,trim=duration=1" -c:v libx264 -preset fast -bf 3 -g 12 \
  -flags +ildct+ilme -x264opts tff=1 -field_order tt -pix_fmt yuv420p bframes.mp4
ff -f lavfi -i "$woven,setfield=tff,trim=duration=1" -c:v mpeg2video -bf 2 -g 12 \
  -flags +ildct+ilme -top 1 -q:v 3 gop.ts
