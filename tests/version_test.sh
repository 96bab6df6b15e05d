#!/usr/bin/env bash
# The one version, as CMake's project() gives it, wherever a user reads it:
# NEWS.md's newest entry, the command's --version, the module's note
# (readelf -n), the GStreamer plugin as gst-inspect-1.0 shows it and the
# VapourSynth plugin as VapourSynth lists it (major and minor: its plugin
# version has no third part), for those the build has.
# usage: version_test.sh VERSION NEWS BUILD KESTROVA [VSPIPE LIBDIR PYTHONPATH]
set -euo pipefail
source "$(dirname "$0")/gst_tools.sh"
version=$1 news=$2 build=$3 kestrova=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # WHAT SHOWN WANTED
  if [[ $2 != "$3" ]]; then
    echo "$1 says \"$2\", not \"$3\"" >&2
    exit 1
  fi
  echo "$1: $2"
}

expect "NEWS.md's newest entry" "$(grep -m 1 '^## ' "$news")" "## $version"
expect "kestrova --version" "$("$kestrova" --version | head -n 1)" "kestrova $version"

note=$(readelf -n "$build/kestrova.so" | sed -n 's/^ *Packaging Metadata: //p')
expect "the module's note" "$note" "{\"name\":\"kestrova\",\"version\":\"$version\"}"

if [[ -f $build/libgstkestrova.so ]]; then
  export GST_PLUGIN_SYSTEM_PATH_1_0= GST_REGISTRY_1_0=$work/registry.bin
  inspected=$(run_gst_tool gst-inspect-1.0 "$build/libgstkestrova.so")
  expect "the GStreamer plugin" "$(sed -n 's/^ *Version  *//p' <<< "$inspected")" "$version"
fi

if [[ $# -ge 7 ]]; then
  export LD_LIBRARY_PATH=$6${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  export PYTHONPATH=$7${PYTHONPATH:+:$PYTHONPATH}
  cat > "$work/version.vpy" <<SCRIPT
import vapoursynth as vs
core = vs.core
core.std.LoadPlugin('$build/libvskestrova.so')
print('%d.%d' % tuple(core.kestrova.version))
core.std.BlankClip(length=1).set_output()
SCRIPT
  run=("$5" "$work/version.vpy" --)
  # In a sanitizer build the plugin is instrumented and vspipe is not.
  if [[ -n ${KESTROVA_ASAN_RUNTIME:-} ]]; then
    run=(env LD_PRELOAD="$KESTROVA_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0 "${run[@]}")
  fi
  expect "the VapourSynth plugin" "$("${run[@]}" 2> /dev/null)" "${version%.*}"
fi
