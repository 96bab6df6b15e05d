#!/usr/bin/env bash
# Builds VapourSynth from a source archive into PREFIX, for the VapourSynth
# plugin, its tests and its benchmark: PREFIX/bin/vspipe, the headers,
# PREFIX/lib/pkgconfig/vapoursynth.pc and the Python module. VapourSynth is a
# third-party project; nothing of it enters the repository.
#
# usage: scripts/build-vapoursynth.sh ARCHIVE PREFIX   (JOBS=N, default nproc)
#
# The build is cached: PREFIX remembers the archive's checksum, and a second
# run with the same archive and prefix does nothing. Runs on one prefix take
# turns. The Debian packages it needs are in scripts/install-deps.sh.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 ARCHIVE PREFIX" >&2
  exit 2
fi
[[ -f $1 ]] || { echo "$0: no archive at $1" >&2; exit 2; }
archive=$(realpath "$1")
prefix=$(realpath -m "$2")
jobs=${JOBS:-$(nproc)}

stamp=$prefix/.kestrova-vapoursynth-build
sum=$(sha256sum "$archive" | cut -d' ' -f1)
built() { [[ -x $prefix/bin/vspipe && -f $stamp && $(< "$stamp") == "$sum" ]]; }
built && exit 0

mkdir -p "$prefix"
exec 9> "$prefix.lock"
flock 9
built && exit 0  # another run built it while this one waited

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Building VapourSynth from ${archive##*/} into $prefix"
tar -xJf "$archive" -C "$work"
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
log=$work/build.log
(
  cd "$source_dir"
  # Debian's Python and its embedding library, whatever python3 is on the PATH.
  export PYTHON=/usr/bin/python3 PATH=/usr/bin:/bin:$PATH
  ./autogen.sh
  ./configure --prefix="$prefix"
  make -j"$jobs"
  rm -f "$stamp"
  make install
) > "$log" 2>&1 || {
  tail -n 40 "$log" >&2
  echo "$0: the VapourSynth build failed (the end of its log is above)" >&2
  exit 1
}
echo "$sum" > "$stamp"
echo "VapourSynth is in $prefix"
