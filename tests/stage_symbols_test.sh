#!/usr/bin/env bash
# The filter's objects and the module hold none of the selection's stages on
# their own: the tests and the benchmarks build those for themselves
# (tests/support/select_stages.h), and nothing the filter runs needs them.
# Every defined symbol, local ones too, is read; one that names a stage or
# the test support fails the check.
# NM names the nm that reads the files' architecture (default nm).
# Usage: stage_symbols_test.sh OBJECT_OR_LIBRARY...
set -euo pipefail
status=0
for file in "$@"; do
  symbols=$("${NM:-nm}" -C --defined-only "$file")
  if found=$(grep -E 'Stage|testing_support' <<< "$symbols"); then
    echo "$file holds the selection's test stages:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
