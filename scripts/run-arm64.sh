#!/usr/bin/env bash
# Runs a program of the aarch64 build (make test-arm64, in build-arm64/) here
# under qemu-aarch64. Its loader and C and C++ libraries are the arm64
# multiarch packages' (scripts/install-deps.sh), at the paths an arm64
# system has them, so the library root is / and qemu is given no -L:
# Debian 12's qemu-aarch64 (7.2) with -L /usr/aarch64-linux-gnu hangs in a
# new thread or a forked child, which the command starts.
# Usage: scripts/run-arm64.sh PROGRAM [ARGS...]
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
command -v qemu-aarch64 > /dev/null || { echo "qemu-aarch64 is missing: apt-get install qemu-user" >&2; exit 1; }
[[ -e /lib/ld-linux-aarch64.so.1 ]] ||
  { echo "the arm64 C library is missing: run scripts/install-deps.sh" >&2; exit 1; }
exec qemu-aarch64 "$@"
