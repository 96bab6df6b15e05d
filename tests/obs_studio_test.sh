#!/usr/bin/env bash
# OBS Studio itself, as a person runs it, under the display obs_display.sh
# gives: the built plugin installed into a scratch configuration's plugin
# folder, a scene collection the test writes with a Media Source playing a
# woven test capture and the filter on it (showing its selection), and a
# screenshot of the program window kept as BUILD/obs-studio-screenshot.png.
# Passes once OBS's log shows the plugin loaded and the filter repairing the
# source's frames. Exits 77 (skipped) with a message where obs cannot start.
# Usage: obs_studio_test.sh BUILD
set -euo pipefail
build=$(cd "${1:?usage: obs_studio_test.sh BUILD}" && pwd)
if ! command -v obs > /dev/null; then
  echo "no obs (Debian's obs-studio): OBS Studio's own test skipped"
  exit 77
fi
work=$(mktemp -d)
obs_pid=
cleanup() {
  if [[ -n $obs_pid ]]; then kill "$obs_pid" 2> /dev/null; wait "$obs_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A scratch home and configuration: nothing of the machine's own is read
# or written.
export HOME=$work/home XDG_CONFIG_HOME=$work/config
config=$XDG_CONFIG_HOME/obs-studio
plugin=$config/plugins/kestrova-obs
mkdir -p "$HOME" "$plugin/bin/64bit" "$config/basic/scenes" "$config/basic/profiles/Kestrova"
cp "$build/kestrova-obs.so" "$plugin/bin/64bit/"
cp -r "$build/obs-plugins/kestrova-obs" "$plugin/data"

capture=$work/capture.mpg
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=640x480:r=60000/1001 -t 4 \
  -vf tinterlace=mode=interleave_top,setfield=tff -c:v mpeg2video -q:v 4 -flags +ildct+ilme \
  -pix_fmt yuv420p "$capture"

# First run done (no configuration wizard), this profile and collection.
cat > "$config/global.ini" << INI
[General]
FirstRun=true
LastVersion=486539266
[Basic]
Profile=Kestrova
ProfileDir=Kestrova
SceneCollection=Kestrova
SceneCollectionFile=Kestrova
INI
cat > "$config/basic/profiles/Kestrova/basic.ini" << INI
[General]
Name=Kestrova
[Video]
BaseCX=640
BaseCY=480
OutputCX=640
OutputCY=480
INI
cat > "$config/basic/scenes/Kestrova.json" << JSON
{
  "name": "Kestrova",
  "current_scene": "Scene",
  "current_program_scene": "Scene",
  "scene_order": [{"name": "Scene"}],
  "sources": [
    {
      "id": "scene", "versioned_id": "scene", "name": "Scene",
      "settings": {"items": [{"name": "Capture", "visible": true, "id": 1}], "id_counter": 1}
    },
    {
      "id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Capture",
      "settings": {"is_local_file": true, "local_file": "$capture", "looping": true},
      "filters": [
        {
          "id": "kestrova_comb_repair", "versioned_id": "kestrova_comb_repair",
          "name": "Kestrova comb repair", "settings": {"checkmode": 1}
        }
      ]
    }
  ]
}
JSON

# A sanitized build's plugin needs the runtime loaded first.
run=(obs)
if [[ -n ${KESTROVA_ASAN_RUNTIME:-} ]]; then
  run=(env LD_PRELOAD="$KESTROVA_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0 obs)
fi
"${run[@]}" --multi --collection Kestrova --profile Kestrova --disable-missing-files-check \
  > "$work/obs.out" 2>&1 &
obs_pid=$!
# OBS writes its log into the configuration; the filter says when it
# repairs the capture's frames. A minute without that is a failure.
log() { cat "$config"/logs/*.txt 2> /dev/null || true; }
for _ in $(seq 600); do
  log | grep -q 'repairing 640x480' && break
  if ! kill -0 "$obs_pid" 2> /dev/null; then
    obs_pid=
    echo "obs ended before the filter had frames:" >&2
    tail -30 "$work/obs.out" >&2
    log | tail -30 >&2
    exit 1
  fi
  sleep 0.1
done
if ! log | grep -q 'repairing 640x480 I420 frames'; then
  echo "the filter never had the Media Source's frames; OBS's log:" >&2
  log | tail -40 >&2
  exit 1
fi
log | grep -F '[kestrova-obs]'
sleep 2  # frames on screen
shot=$build/obs-studio-screenshot.png
ffmpeg -nostdin -v error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$shot"
test -s "$shot"
echo "OBS Studio repaired the Media Source's frames; its window: $shot"
