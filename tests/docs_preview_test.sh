#!/usr/bin/env bash
# The README's picture is what the command draws: runs the commands of "The
# built-in sample" in docs/command.md as written, which the README's caption
# gives too, and checks that the preview they make is docs/preview.png pixel
# for pixel (PNG's compressed bytes may differ with zlib). The picture made
# is kept as SHOT, to replace docs/preview.png when the preview changes.
# usage: docs_preview_test.sh SOURCE_DIR BUILD SHOT
set -euo pipefail
source_dir=$(realpath "$1") build=$(realpath "$2") shot=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

block=$(awk '/^## The built-in sample/ { found = 1; next }
             found && /^    / { sub(/^    /, ""); print; inside = 1; next }
             inside { exit }' "$source_dir/docs/command.md")
[[ -n $block ]]
echo "$block"
# The caption wraps where it likes: compare its words.
readme=$(tr -s ' \n' '  ' < "$source_dir/README.md")
while IFS= read -r command; do
  if [[ $readme != *"\`$command\`"* ]]; then
    echo "the README's caption does not give \"$command\"" >&2
    exit 1
  fi
done <<< "$block"

cd "$work"
mkdir docs
PATH=$build:$PATH bash -c "$block"
cp docs/preview.png "$shot"
pixels() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgb24 - | md5sum; }
size() { ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$1"; }
if [[ $(size docs/preview.png) != "$(size "$source_dir/docs/preview.png")" ]] ||
   [[ $(pixels docs/preview.png) != "$(pixels "$source_dir/docs/preview.png")" ]]; then
  echo "docs/preview.png is not what the commands draw now ($(size docs/preview.png));" \
    "if the change is meant, cp $shot docs/preview.png" >&2
  exit 1
fi
echo "docs/preview.png is the command's preview of the sample, $(size docs/preview.png)"
