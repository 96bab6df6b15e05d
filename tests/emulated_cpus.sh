#!/usr/bin/env bash
# Runs the filter's and the conversions' tests on emulated older CPUs, where
# the kernel ladders must pick each level by themselves: SSE2 alone (qemu64),
# SSE4.2 without AVX (Nehalem) and AVX2 (Haswell). Needs Debian's qemu-user.
# Usage: emulated_cpus.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: emulated_cpus.sh BUILD_DIR}
command -v qemu-x86_64 > /dev/null || { echo "qemu-x86_64 is missing: apt-get install qemu-user" >&2; exit 1; }
for cpu_level in qemu64:sse2 Nehalem:sse2 Haswell:avx2; do
  cpu=${cpu_level%:*} level=${cpu_level#*:}
  echo "== -cpu $cpu, expecting the $level kernels"
  for tests in kestrova_tests kestrova_convert_tests; do
    KESTROVA_EXPECT_CPU_LEVEL=$level qemu-x86_64 -cpu "$cpu" "$build/$tests" --gtest_brief=1
  done
done
