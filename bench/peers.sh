#!/usr/bin/env bash
# Frames per second of kestrova in a pipe beside ffmpeg's own deinterlacers,
# on the built-in sample looped to 300 frames. Compare the numbers of one run
# with each other: the machine is shared and its speed varies.
set -euo pipefail
build=${1:-build}
kestrova="$build/kestrova"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kestrova" --sample "$work/sample.y4m"
loop=(ffmpeg -v error -stream_loop 9 -i "$work/sample.y4m")
frames=300

measure() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  bash -c "$*"
  end=$(date +%s.%N)
  awk -v n="$name" -v s="$start" -v e="$end" -v f="$frames" \
    'BEGIN { printf "%-28s %7.1f fps  (%.2f s)\n", n, f / (e - s), e - s }'
}

decode="${loop[*]} -f yuv4mpegpipe -"
measure "decode only" "$decode > /dev/null"
measure "kestrova (pipe)" "$decode | $kestrova --quiet - - > /dev/null"
measure "kestrova --checkmode (pipe)" "$decode | $kestrova --quiet --checkmode - - > /dev/null"
for filter in yadif bwdif w3fdif; do
  measure "ffmpeg $filter" "${loop[*]} -vf $filter -f yuv4mpegpipe - > /dev/null"
done
