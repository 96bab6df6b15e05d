#!/usr/bin/env bash
# The OBS filter's frame callback beside the GStreamer element on the same
# 1080i frames, one thread each (bench/obs_bench.cpp), on the material
# bench-material.sh makes.
# usage: bench/obs_peers.sh [BUILD [MATERIAL_DIR]]   (ROUNDS=N, default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
material=${2:-/dev/shm/kestrova-bench}
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
bench_material hd-testsrc2 hd-mandelpan
"$build/kestrova_obs_bench" "$material"
