#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the
# benchmarks need, and those scripts/build-vapoursynth.sh builds VapourSynth
# with (Debian 12 has no VapourSynth package); numpy feeds the VapourSynth
# tests their frames, and ffms2 reads the file of docs/vapoursynth.md's
# script. GNU parallel, ssh, sshd and rsync (which parallel sends files
# with) run the batch recipe of docs/command.md over ssh logins to a server
# the test starts.
# libobs's development files build the OBS filter; OBS Studio with its
# plugins (the Media Source), Xvfb and Mesa's software OpenGL and EGL run
# libobs's video pipeline and OBS itself in its tests.
# cpp-httplib serves kestrova tune's page, which Chromium, chromium-driver
# and python3-selenium test in a browser; Chromium loads the command's
# --report page headless too.
# scdoc makes the man page, which groff and man-db check and find;
# bash-completion and zsh run the completions; debhelper, dpkg-dev,
# fakeroot and lintian build and check the Debian packages (make deb).
# With --arm64, also the aarch64 cross compiler and the arm64 multiarch
# libraries (the C and C++ run-time libraries qemu-aarch64 loads, GoogleTest
# and zlib, which the tests link) that build and run the aarch64 build of
# make test-arm64; only that target asks for them, so that the others need
# no second architecture. bsdutils' script(1) gives the tests a terminal.
# As root it installs what is missing; otherwise it prints the command.
set -euo pipefail

arm64=false
case ${1:-} in
  "") ;;
  --arm64) arm64=true ;;
  *) echo "usage: $0 [--arm64]" >&2; exit 2 ;;
esac

packages=(
  cmake make g++ lld binutils pkg-config git bsdutils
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
  libobs-dev obs-studio obs-plugins xvfb libgl1-mesa-dri libegl-mesa0
  autoconf automake libtool libzimg-dev cython3 python3-dev python3-numpy libffms2-5
  libcpp-httplib-dev chromium chromium-driver python3-selenium
  scdoc groff-base man-db bash-completion zsh
  debhelper dpkg-dev fakeroot lintian
)

# The arm64 packages need dpkg to know the architecture.
add_arm64=false
if $arm64; then
  packages+=(
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
    libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64 libgmock-dev:arm64 zlib1g-dev:arm64
  )
  dpkg --print-foreign-architectures | grep -qx arm64 || add_arm64=true
fi

# Whether a package is installed for its architecture: the one named after
# a colon, else this machine's (or none, for architecture-independent ones).
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=$native
  [[ $1 == *:* ]] && arch=${1#*:}
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2> /dev/null |
    grep -Eqx "install ok installed ($arch|all)"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Install them with:" >&2
  $add_arm64 && echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
$add_arm64 && dpkg --add-architecture arm64
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
