#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed
# command finds its installed module and filters with it, that its man page
# and completions are where their readers look, and its installed
# media module (the only part of it that links FFmpeg's libraries) for a
# media file, that GStreamer finds the installed element where the install
# put it, and that the OBS filter and its texts are where OBS looks for
# plugins under the prefix.
set -euo pipefail
source "$(dirname "$0")/gst_tools.sh"
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
# Nothing beside the command: the module must come from the install tree.
test ! -e "$prefix/bin/kestrova.so"
"$prefix/bin/kestrova" --sample "$prefix/sample.y4m"
"$prefix/bin/kestrova" --quiet "$prefix/sample.y4m" "$prefix/out.y4m"
test -s "$prefix/out.y4m"
echo "installed command filtered the sample"

# The page where man finds it under the prefix, and the completions where
# bash-completion and zsh look under it.
if [[ -f $build/kestrova.1 ]]; then
  test "$(MANPATH=$prefix/share/man man -w kestrova)" = "$prefix/share/man/man1/kestrova.1"
  echo "man finds the installed page"
fi
test -f "$prefix/share/bash-completion/completions/kestrova"
test -f "$prefix/share/zsh/site-functions/_kestrova"

if [[ -f $build/kestrova_media.so ]]; then
  test ! -e "$prefix/bin/kestrova_media.so"
  test -n "$(find "$prefix" -path '*/kestrova/kestrova_media.so')"
  if ldd "$prefix/bin/kestrova" | grep -E 'lib(av|sw)[a-z]*\.so'; then
    echo "the command links FFmpeg's libraries itself" >&2
    exit 1
  fi
  ffmpeg -nostdin -v error -i "$prefix/sample.y4m" -c:v ffv1 "$prefix/sample.mkv"
  "$prefix/bin/kestrova" --quiet "$prefix/sample.mkv" "$prefix/out.mkv"
  test "$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 \
    "$prefix/out.mkv")" = 30
  echo "installed command wrote a media file through its installed media module"
fi

if [[ -f $build/libgstkestrova.so ]]; then
  element=$(find "$prefix" -path '*/gstreamer-1.0/libgstkestrova.so')
  test -n "$element"
  export GST_PLUGIN_PATH_1_0=${element%/*} GST_PLUGIN_SYSTEM_PATH_1_0=
  export GST_REGISTRY_1_0=$prefix/registry.bin
  inspect=$(run_gst_tool gst-inspect-1.0 kestrova)
  grep -q "Filename  *$element\$" <<< "$inspect"
  echo "GStreamer found the installed element $element"
fi

if [[ -f $build/kestrova-obs.so ]]; then
  test -n "$(find "$prefix" -path '*/obs-plugins/kestrova-obs.so')"
  test -s "$prefix/share/obs/obs-plugins/kestrova-obs/locale/en-US.ini"
  echo "the OBS filter went to obs-plugins, its texts to share/obs/obs-plugins/kestrova-obs"
fi
