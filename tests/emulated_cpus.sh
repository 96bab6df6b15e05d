#!/usr/bin/env bash
# Runs the filter's and the conversions' tests on emulated older CPUs, where
# the kernel ladders must pick each level by themselves: SSE2 alone (qemu64),
# SSE4.2 without AVX (Nehalem) and AVX2 (Haswell); and the command on each,
# which must write the bytes it writes natively (whose hashes the command's
# tests pin) for the built-in sample, repaired and in check mode, and name
# the level in its --version. Needs Debian's qemu-user.
# Usage: emulated_cpus.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: emulated_cpus.sh BUILD_DIR}
command -v qemu-x86_64 > /dev/null || { echo "qemu-x86_64 is missing: apt-get install qemu-user" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/kestrova" --sample "$work/sample.y4m"
"$build/kestrova" --quiet "$work/sample.y4m" "$work/native.y4m"
"$build/kestrova" --quiet --checkmode "$work/sample.y4m" "$work/native-check.y4m"

for cpu_level in qemu64:sse2 Nehalem:sse2 Haswell:avx2; do
  cpu=${cpu_level%:*} level=${cpu_level#*:}
  echo "== -cpu $cpu, expecting the $level kernels"
  for tests in kestrova_tests kestrova_convert_tests; do
    KESTROVA_EXPECT_CPU_LEVEL=$level qemu-x86_64 -cpu "$cpu" "$build/$tests" --gtest_brief=1 \
      2> >(grep -v "TCG doesn't support requested feature" >&2)
  done
  qemu-x86_64 -cpu "$cpu" "$build/kestrova" --quiet -y "$work/sample.y4m" "$work/out.y4m" 2> /dev/null
  qemu-x86_64 -cpu "$cpu" "$build/kestrova" --quiet -y --checkmode "$work/sample.y4m" "$work/check.y4m" \
    2> /dev/null
  cmp "$work/native.y4m" "$work/out.y4m"
  cmp "$work/native-check.y4m" "$work/check.y4m"
  echo "the command's sample output is the native one, repaired and in check mode"
  kernels=$(qemu-x86_64 -cpu "$cpu" "$build/kestrova" --version 2> /dev/null | grep '^kernels: ')
  [[ $kernels == "kernels: $level" ]] || { echo "--version says \"$kernels\"" >&2; exit 1; }
  echo "--version names the $level kernels"
done
