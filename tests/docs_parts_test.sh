#!/usr/bin/env bash
# Runs the parts example of docs/command.md as written on clips of several lengths,
# down to a single frame, and checks that the joined parts are the whole
# run byte for byte; then on a clip cut inside its last frame, where the
# last part fails and no out.y4m may be written.
set -euo pipefail
page=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first indented block after the section's heading.
example=$(awk '/^## Parts of a clip/ { found = 1; next }
               found && /^    / { sub(/^    /, ""); print; block = 1; next }
               block { exit }' "$page")
test -n "$example"
echo "$example"

cd "$work"
"$build/kestrova" --quiet --sample sample.y4m
for frames in 30 5 1; do
  rm -f part*.y4m out.y4m
  "$build/kestrova" --quiet -y -e $((frames - 1)) sample.y4m in.y4m
  "$build/kestrova" --quiet -y in.y4m whole.y4m
  PATH=$build:$PATH bash -c "$example"
  if ! cmp out.y4m whole.y4m; then
    echo "the parts of a clip of $frames frames are not the whole run"
    exit 1
  fi
  echo "$frames frames: the parts are the whole run"
done

rm -f part*.y4m out.y4m
head -c -1000 sample.y4m > in.y4m
if PATH=$build:$PATH bash -c "$example" 2> stderr.txt || [[ -e out.y4m ]]; then
  echo "a clip cut inside a frame gave a joined out.y4m"
  exit 1
fi
cat stderr.txt
grep -q 'the stream ends inside frame 29' stderr.txt
echo "a part that failed left no out.y4m"
