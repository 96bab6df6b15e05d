#!/usr/bin/env bash
# Runs a command under an X display of its own: Xvfb on a free display
# number, where Mesa renders OpenGL in software. Without Xvfb it says so and
# exits 77, which CTest counts as skipped.
# Usage: obs_display.sh COMMAND [ARG...]
set -euo pipefail
if ! command -v Xvfb > /dev/null; then
  echo "obs_display.sh: no Xvfb (Debian's xvfb) for a display: $1 skipped"
  exit 77
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null; rm -rf "$work"' EXIT
# Xvfb writes the number once it listens.
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb" 2> /dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $work/display ]] || { echo "obs_display.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
# Software rendering, whatever GPU the machine has.
export LIBGL_ALWAYS_SOFTWARE=1
"$@"
