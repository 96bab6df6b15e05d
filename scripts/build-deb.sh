#!/usr/bin/env bash
# Builds the Debian packages of the tree as it is (committed or not: the
# files git tracks or would add) with dpkg-buildpackage from debian/, in a
# copy under OUT, so that the tree gets none of the build's files; then
# checks them with lintian, which must report no error and no warning.
# debian/changelog is written in the copy from the version in CMake's
# project(), dated by the last commit. kestrova-vapoursynth is built where
# VapourSynth, which Debian has no package of, is installed under /usr, into
# its own plugin folder; elsewhere it is left out, and a line says so.
# Leaves the packages, the .buildinfo and the .changes in OUT.
# Usage: scripts/build-deb.sh OUT [JOBS]
set -euo pipefail
out=${1:?usage: build-deb.sh OUT [JOBS]} jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."

version=$(sed -nE 's/^project\(kestrova VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "build-deb: no version in CMakeLists.txt's project()" >&2; exit 1; }
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)

rm -rf "$out"
source=$out/src/kestrova-$version
mkdir -p "$source"
out=$(realpath "$out")
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$source"
cat > "$source/debian/changelog" <<CHANGELOG
kestrova ($version) unstable; urgency=medium

  * Release $version; see /usr/share/doc/kestrova/NEWS.md.

 -- $maintainer  $(git log -1 --format=%cD)
CHANGELOG

profiles=()
libdir=$(PKG_CONFIG_PATH= pkg-config --variable=libdir vapoursynth 2> /dev/null || true)
if [[ $libdir == /usr/* && $libdir != /usr/local/* ]]; then
  profiles=(-Ppkg.kestrova.vapoursynth)
  echo "build-deb: kestrova-vapoursynth goes into $libdir/vapoursynth"
else
  echo "build-deb: kestrova-vapoursynth is left out: no VapourSynth is installed under /usr" \
    "(Debian has none), and a package cannot install into another prefix"
fi

(cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b -us -uc "${profiles[@]}")
mv "$out"/src/*.deb "$out"/src/*.buildinfo "$out"/src/*.changes "$out"/
find "$out/src" -maxdepth 1 -name '*.ddeb' -exec mv {} "$out"/ \;
rm -rf "$out/src"

# lintian's overrides (debian/*.lintian-overrides) each give their reason.
lintian --fail-on error,warning --info "$out"/*.changes
echo "build-deb: $(cd "$out" && ls *.deb | xargs) in $out, lintian-clean"
