#!/usr/bin/env bash
# Follows the command's hints for video the pipe cannot carry, as a user
# would: for each kind of source, the conversion the message names is run in
# the ffmpeg that feeds the pipe, and the stream it makes must be one the
# command filters, with every chroma row still in its own field. The sources
# have chroma of one value in the top field and another in the bottom one, so
# that a conversion mixing the fields shows as rows between the two.
set -euo pipefail
kestrova=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

top=144 bottom=112
# A source of 64x32 (WIDTH overrides) in FORMAT (YUV, or gbrp made from
# 4:4:4), its chroma rows alternating between the two values, written by
# ffmpeg as FILE with the options after.
source_of() {
  local format=$1 file=$2
  shift 2
  local scale=1 yuv=$format
  [[ $format == *10le ]] && scale=4
  [[ $format == *12le ]] && scale=16
  [[ $format == gbrp ]] && yuv=yuv444p
  ffmpeg -nostdin -v error -y -f lavfi -i color=gray:size=64x32:rate=25:duration=0.12 \
    -vf "format=yuv444p,crop=${WIDTH:-64}:32:0:0,format=$yuv,geq=lum=$((128 * scale)):cb='if(mod(Y,2),$((bottom * scale)),$((top * scale)))':cr=$((128 * scale)),format=$format" \
    "$@" "$file"
}

# Checks that STREAM (YUV4MPEG2) has even rows of its first frame's U plane
# at the top field's value and odd ones at the bottom's, within rounding
# (an RGB source's among it), the last column, which a pad adds, aside.
fields_apart() {
  local header width height chroma cw ch bytes=1 scale=1
  header=$(head -n 1 "$1")
  width=$(grep -o ' W[0-9]*' <<< "$header" | cut -c3-)
  height=$(grep -o ' H[0-9]*' <<< "$header" | cut -c3-)
  chroma=$(grep -o ' C[0-9a-z]*' <<< "$header" | cut -c3-)
  cw=$((width / 2)) ch=$height
  [[ $chroma == 420* || -z $chroma ]] && ch=$((height / 2))
  # More than 8 bits (C422p10): 16-bit words, values scaled to the depth.
  if [[ $chroma == *p[0-9]* ]]; then bytes=2 scale=$((1 << (${chroma#*p} - 8))); fi
  dd if="$1" iflag=skip_bytes,count_bytes skip=$((${#header} + 1 + 6 + width * height * bytes)) \
    count=$((cw * ch * bytes)) status=none \
    | od -An -v -tu$bytes -w$((cw * bytes)) \
    | awk -v top=$((top * scale)) -v bottom=$((bottom * scale)) -v rows=$ch -v slack=$((4 * scale)) '
        { want = NR % 2 ? top : bottom
          for (i = 1; i < NF; i++)
            if ($i < want - slack || $i > want + slack) {
              printf "chroma row %d has %d, not %d\n", NR - 1, $i, want; bad = 1; exit 1 } }
        END { if (!bad && NR != rows) { printf "%d chroma rows, not %d\n", NR, rows; exit 1 } }'
}

# Runs ffmpeg on SOURCE with OPTIONS (one word each) before -f yuv4mpegpipe,
# into the command, and checks the stream between them.
follow() {
  local source=$1
  shift
  echo "  ffmpeg -i $source $* -f yuv4mpegpipe - | kestrova - out.y4m"
  ffmpeg -nostdin -v error -i "$source" -fps_mode passthrough "$@" -f yuv4mpegpipe - \
    | tee converted.y4m | "$kestrova" --quiet -y - out.y4m
  fields_apart converted.y4m
}

refusal() {  # the command's message for STREAM on standard input
  if "$kestrova" --quiet -y - out.y4m < "$1" 2> err.txt; then
    echo "$1 was not refused"
    return 1
  fi
  cat err.txt >&2
  cat err.txt
}

echo "4:1:1 goes through the pipe as the message for a media file gives it"
source_of yuv411p dv.mkv -c:v ffv1
message=$(refusal dv.mkv)
command=$(sed -n 's/.*let ffmpeg decode it: \(ffmpeg [^|]*| kestrova - out\.y4m\).*/\1/p' <<< "$message")
[[ -n $command ]]
PATH=$(dirname "$kestrova"):$PATH bash -o pipefail -c "$command" < dv.mkv
[[ $(head -n 1 out.y4m) == *" C411"* ]]

# Each kind: the source's format, and the options that make ffmpeg write it
# as YUV4MPEG2 for the command to refuse.
for kind in "yuv444p" "yuv444p10le -strict -1"; do
  read -r format options <<< "$kind"
  echo "$format is refused with a conversion that keeps the fields apart"
  source_of "$format" "$format.y4m" ${options:-}
  conversion=$(refusal "$format.y4m" \
    | sed -n 's/.*have ffmpeg convert it with \(-pix_fmt [a-z0-9]*\( -strict -1\)\?\) before -f yuv4mpegpipe.*/\1/p')
  [[ -n $conversion ]]
  follow "$format.y4m" $conversion
done
# 4:2:2 and 4:2:0 of more than 8 bits go through as they are, with the leave
# the message for a media file gives ffmpeg to write them.
for format in yuv422p10le yuv420p12le; do
  echo "$format goes through the pipe as it is"
  source_of "$format" "$format.mkv" -c:v ffv1
  grep -q -- '-strict -1 for 4:2:0 or 4:2:2 of more than 8 bits' <<< "$(refusal "$format.mkv")"
  follow "$format.mkv" -strict -1
  [[ $(head -n 1 out.y4m) == *" C4"[0-9]"0p1"[02]* || $(head -n 1 out.y4m) == *" C422p10"* ]]
done

echo "RGB, which ffmpeg cannot write as YUV4MPEG2, gets the conversion once ffmpeg refuses it"
source_of gbrp rgb.mkv -c:v ffv1
message=$(refusal rgb.mkv)
grep -q 'let ffmpeg decode it: ffmpeg -v error -i - -fps_mode passthrough -f yuv4mpegpipe - | kestrova - out.y4m' <<< "$message"
if ffmpeg -nostdin -v error -i rgb.mkv -fps_mode passthrough -f yuv4mpegpipe - 2> /dev/null > empty.y4m; then
  echo "ffmpeg wrote RGB as YUV4MPEG2: the hint for its refusal is not needed"
  exit 1
fi
conversion=$(refusal empty.y4m | sed -n 's/.*refused the video.s format.*, add \(-pix_fmt [a-z0-9]*\) .*/\1/p')
[[ -n $conversion ]]
follow rgb.mkv $conversion

echo "an odd width is refused with the crop and the pad that make it even"
WIDTH=63 source_of yuv422p odd.y4m
message=$(refusal odd.y4m)
filters=$(grep -o -- '-vf [a-z]*=[^ ]*' <<< "$message" | cut -c5-)
[[ $(wc -l <<< "$filters") == 2 ]]
for filter in $filters; do
  follow odd.y4m -vf "$filter"
done
echo "every hint was followed to a stream the command filters, its fields kept apart"
