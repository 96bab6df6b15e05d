#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the
# benchmarks need, and those scripts/build-vapoursynth.sh builds VapourSynth
# with (Debian 12 has no VapourSynth package); numpy feeds the VapourSynth
# tests their frames, and ffms2 reads the file of the README's script.
# GNU parallel, ssh, sshd and rsync (which parallel sends files with) run
# the README's batch recipe over ssh logins to a server the test starts.
# As root it installs what is missing; otherwise it prints the command.
set -euo pipefail

packages=(
  cmake make g++ lld binutils pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev
  libcairo2-dev libfontconfig-dev fonts-dejavu-core
  ffmpeg
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav
  qemu-user
  parallel openssh-server openssh-client rsync
  autoconf automake libtool libzimg-dev cython3 python3-dev python3-numpy libffms2-5
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
