#!/usr/bin/env bash
# The OBS filter's frame callback beside the GStreamer element on the same
# 1080i frames, one thread each (bench/obs_bench.cpp), on the material
# bench-material.sh makes.
# usage: bench/obs_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
if [[ -x $root/../shared/bench-material.sh ]]; then
  "$root/../shared/bench-material.sh" "$material" > /dev/null
fi
for clip in hd-testsrc2 hd-mandelpan; do
  if [[ ! -s $material/$clip.yuyv ]]; then
    echo "no $material/$clip.yuyv: make the material with bench-material.sh $material" >&2
    exit 1
  fi
done
"$build/kestrova_obs_bench" "$material"
