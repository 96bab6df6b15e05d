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
# The frames ffmpeg decodes from a file.
decoded() { ffprobe -v quiet -count_frames -select_streams v -show_entries stream=nb_read_frames \
  -of csv=p=0 "$1"; }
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
    "awk -F, 'NR > 1 && \$4 == 1' damaged.csv | wc -l"
  same "damaged: --stats keeps its columns" "echo frame,changed,percent,damaged" "head -n 1 damaged.csv"
else fail "damaged.mkv: $(cat err.txt)"; fi
# libav's own lines ("[h264 @ 0x…] Invalid NAL unit size") are the
# command's to tell: none reaches the terminal, and --quiet prints nothing.
same "damaged: no line of libav's" "echo 0" "grep -c '^\[' err.txt"
"$kestrova" --quiet damaged.mkv quiet.mkv 2> err.txt
same "damaged: --quiet prints nothing" "echo -n" "cat err.txt"
# A file whose every packet is rejected still fails, saying why.
cp clean.mkv undecodable.mkv
for n in "${!blocks[@]}"; do patch undecodable.mkv $((blocks[n] + 4)) '\x7f\xff\xff\xff'; done
if "$kestrova" --quiet undecodable.mkv none.mkv 2> err.txt; then fail "undecodable.mkv was written"
elif ! grep -q 'has no video frame that decodes: 100 packets failed (Invalid data' err.txt ||
     [[ -e none.mkv ]]; then fail "undecodable.mkv: $(cat err.txt)"
else pass "a file of no frame that decodes fails"; fi

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
