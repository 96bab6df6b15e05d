#!/usr/bin/env bash
# The aarch64 command, run under qemu-aarch64, against the native one: the
# built-in sample it writes, and what it makes of a y4m stream repaired and
# in check mode, from a file and from a pipe, must be the same bytes.
# Usage: arm64_command_test.sh NATIVE_BUILD_DIR ARM64_BUILD_DIR
set -euo pipefail
native=${1:?usage: arm64_command_test.sh NATIVE_BUILD_DIR ARM64_BUILD_DIR}/kestrova
arm64=${2:?usage: arm64_command_test.sh NATIVE_BUILD_DIR ARM64_BUILD_DIR}/kestrova
run_arm64=$(dirname "$0")/../scripts/run-arm64.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$native" --sample "$work/sample.y4m"
"$run_arm64" "$arm64" --sample "$work/arm64-sample.y4m"
cmp "$work/sample.y4m" "$work/arm64-sample.y4m"

for mode in repair checkmode; do
  options=(--quiet -y)  # each mode replaces the last one's files
  [[ $mode == checkmode ]] && options+=(--checkmode)
  "$native" "${options[@]}" "$work/sample.y4m" "$work/native.y4m"
  "$run_arm64" "$arm64" "${options[@]}" "$work/sample.y4m" "$work/arm64.y4m"
  cmp "$work/native.y4m" "$work/arm64.y4m"
  "$run_arm64" "$arm64" "${options[@]}" - - < "$work/sample.y4m" > "$work/arm64-piped.y4m"
  cmp "$work/native.y4m" "$work/arm64-piped.y4m"
done
echo "the aarch64 command writes the native command's bytes: the sample, repaired and in check mode"
