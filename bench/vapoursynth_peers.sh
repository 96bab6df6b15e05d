#!/usr/bin/env bash
# vspipe through the VapourSynth plugin beside the kestrova command on the
# same woven y4m frames at 720x480 and 1920x1080, at one thread and at all
# CPUs, file to file on a tmpfs; and vspipe without the filter (the frames
# fed from the file and written out, nothing else), which bounds what the
# plugin can reach inside VapourSynth, and vspipe writing blank frames of
# the same size and number, which bounds what any script can reach. Every command of a clip takes its turn
# in each round, and each figure is the median of its rounds; compare the
# figures of one run with each other, since the machine's speed varies.
#
# usage: bench/vapoursynth_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3)
# BUILD must hold the plugin and vapoursynth.env, which CMake writes where
# it found VapourSynth. The material is made by ../shared/bench-material.sh
# when that script is there; otherwise MATERIAL_DIR must already hold it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
rounds=${ROUNDS:-3}
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

if [[ ! -f $build/vapoursynth.env || ! -f $build/libvskestrova.so ]]; then
  echo "no VapourSynth plugin in $build (make vapoursynth, then make): nothing to time" >&2
  exit 1
fi
# shellcheck source=/dev/null
source "$build/vapoursynth.env"
export LD_LIBRARY_PATH=$VAPOURSYNTH_LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export PYTHONPATH=$VAPOURSYNTH_PYTHONPATH:$root/tests/vapoursynth${PYTHONPATH:+:$PYTHONPATH}

clips=(sd-testsrc2 sd-mandelpan hd-testsrc2 hd-mandelpan)
bench_material "${clips[@]}"
cpus=$(nproc)
threads_all=$((cpus < 32 ? cpus : 32))  # --threads takes at most 32
out=$(mktemp -d "$material/out.XXXXXX")
trap 'rm -rf "$out"' EXIT

kestrova=$build/kestrova
vspipe="$VSPIPE -c y4m -a plugin=$build/libvskestrova.so -a src=IN"
script=$root/bench/vapoursynth_bench.vpy
commands=(
  "$kestrova --quiet --threads 1 IN OUT"
  "$vspipe -a threads=1 -a filter=1 $script OUT"
  "$kestrova --quiet --threads $threads_all IN OUT"
  "$vspipe -a threads=0 -a filter=1 $script OUT"
  "$vspipe -a threads=0 -a filter=0 $script OUT"
  "$vspipe -a threads=0 -a filter=0 -a blank=1 $script OUT"
)
labels=(
  "kestrova --threads 1"
  "vspipe, plugin, 1 thread"
  "kestrova (all $cpus CPUs)"
  "vspipe, plugin, all CPUs"
  "vspipe, no filter, all CPUs"
  "vspipe, blank frames, all CPUs"
)
# The command each row is compared with.
against=(0 0 2 2 2 2)

echo "# $rounds rounds on $cpus CPUs; median frames per second, file to file on a tmpfs;"
echo "# time as a multiple of the kestrova command's at the same threads"
results=$out/results
for clip in "${clips[@]}"; do
  in=$material/$clip.y4m
  frames=$(bench_frames "$in")
  for ((round = 0; round < rounds; ++round)); do
    for i in "${!commands[@]}"; do
      command=${commands[$i]//IN/$in}
      bench_run "$results" "$clip" "$frames" "$i" "${command//OUT/$out/out.y4m}"
      rm -f "$out/out.y4m"
    done
  done
done

labels_joined=$(printf '%s|' "${labels[@]}")
against_joined=$(printf '%s|' "${against[@]}")
awk -F'|' -v labels="$labels_joined" -v against="$against_joined" "$BENCH_AWK"'
  BEGIN { count = split(labels, label, "|") - 1; split(against, base, "|") }
  END {
    for (c = 1; c <= key_count; ++c) {
      clip = keys[c]
      printf "\n%s (%d frames)%26s fps   x time\n", clip, frames[clip], ""
      for (i = 0; i < count; ++i) {
        printf "  %-40s %8.1f   %5.2f\n", label[i + 1], frames[clip] / seconds(clip, i),
          seconds(clip, i) / seconds(clip, base[i + 1])
      }
    }
  }' "$results"
