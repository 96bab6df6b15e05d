#!/usr/bin/env bash
# Every symbol an instruction set's object file gives to the link must be in
# that instruction set's namespace: kestrova::ISA for the filter, convert::ISA
# for the conversions, testing_support::ISA for the tests' copy of the
# selection's stages. An inline function or template shared with other files
# could otherwise be emitted there with the wider instructions and picked by
# the linker for code that runs on any CPU.
# The one exception is the reference to the C++ exception personality
# routine (DW.ref.__gxx_personality_v0), a word of data that every object
# with an unwinding cleanup carries, the same in all of them.
# NM names the nm that reads the objects' architecture (default nm).
# Usage: isa_symbols_test.sh OBJECT...
set -euo pipefail
status=0
for object in "$@"; do
  case "$object" in
    *_sse2.cpp.o) isa=sse2 ;;
    *_avx2.cpp.o) isa=avx2 ;;
    *_neon.cpp.o) isa=neon ;;
    *) continue ;;
  esac
  # Global, weak and unique symbols: upper-case types, and u, v, w, V, W.
  outside=$("${NM:-nm}" -C --defined-only "$object" | awk '$2 ~ /^[A-Zuvw]$/' |
            cut -d' ' -f3- | grep -Ev "^(kestrova|convert|testing_support)::$isa::" |
            grep -vx 'DW.ref.__gxx_personality_v0' || true)
  if [[ -n $outside ]]; then
    echo "$object gives the link symbols outside the $isa namespaces:" >&2
    echo "$outside" >&2
    status=1
  fi
done
exit $status
