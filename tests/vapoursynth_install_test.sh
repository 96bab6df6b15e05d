#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that VapourSynth
# autoloads the installed plugin from a folder its configuration names, with
# the function and arguments docs/vapoursynth.md gives.
# usage: vapoursynth_install_test.sh BUILD VSPIPE LIBDIR PYTHONPATH
set -euo pipefail
build=$1 vspipe=$2
export LD_LIBRARY_PATH=$3${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export PYTHONPATH=$4${PYTHONPATH:+:$PYTHONPATH}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
plugin=$(find "$prefix" -path '*/lib*/vapoursynth/libvskestrova.so')
test -n "$plugin"

# The user's plugin folder, as ~/.config/vapoursynth/vapoursynth.conf names it.
printf 'UserPluginDir=%s\n' "${plugin%/*}" > "$prefix/vapoursynth.conf"
export VAPOURSYNTH_CONF_PATH=$prefix/vapoursynth.conf
cat > "$prefix/script.vpy" <<'SCRIPT'
import vapoursynth as vs
core = vs.core
print(core.kestrova.Kestrova.signature)
core.kestrova.Kestrova(core.std.BlankClip(format=vs.YUV420P8, length=2)).set_output()
SCRIPT
run=("$vspipe" "$prefix/script.vpy" --)
# In a sanitizer build the plugin is instrumented and vspipe is not.
if [[ -n ${KESTROVA_ASAN_RUNTIME:-} ]]; then
  run=(env LD_PRELOAD="$KESTROVA_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0 "${run[@]}")
fi
signature=$("${run[@]}" 2> /dev/null)
expected="clip:vnode;pass1:int:opt;pass2:int:opt;w:int:opt;checkmode:int:opt;"
if [[ $signature != "$expected" ]]; then
  echo "the autoloaded plugin's function takes \"$signature\", not \"$expected\"" >&2
  exit 1
fi
echo "VapourSynth autoloaded the installed $plugin"
