#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed
# command finds its installed module and filters with it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
# Nothing beside the command: the module must come from the install tree.
test ! -e "$prefix/bin/kestrova.so"
"$prefix/bin/kestrova" --sample "$prefix/sample.y4m"
"$prefix/bin/kestrova" --quiet "$prefix/sample.y4m" "$prefix/out.y4m"
test -s "$prefix/out.y4m"
echo "installed command filtered the sample"
