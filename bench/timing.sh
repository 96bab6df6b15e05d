# The timing the bench/*_peers.sh scripts share: the woven material, the
# rounds in which every command of a clip takes its turn, and the median of
# each command's rounds. Source it; it uses `root` (the repository) and
# `material` (the material's folder), which the script sets first.

# bench_material CLIP...: makes the material with ../shared/bench-material.sh
# where that script is there (files already made are kept), and fails unless
# each CLIP's .y4m and .yuyv are there.
bench_material() {
  if [[ -x $root/../shared/bench-material.sh ]]; then
    "$root/../shared/bench-material.sh" "$material" > /dev/null
  fi
  local clip
  for clip in "$@"; do
    if [[ ! -s $material/$clip.y4m || ! -s $material/$clip.yuyv ]]; then
      echo "no $material/$clip.y4m and .yuyv: make them with bench-material.sh $material" >&2
      exit 1
    fi
  done
}

# bench_deep CLIP DEPTH: the clip's frames at DEPTH bits, as ffmpeg writes
# YUV4MPEG2 of more bits (C422p10, ...): $material/CLIP-pDEPTH.y4m, made
# once from the clip's 8-bit frames; prints its path.
bench_deep() {
  local clip=$1 depth=$2 file=$material/$1-p$2.y4m
  if [[ ! -s $file ]]; then
    ffmpeg -nostdin -v error -y -i "$material/$clip.y4m" -pix_fmt "yuv422p${depth}le" \
      -strict -1 -f yuv4mpegpipe "$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# bench_frames Y4M: the frames of a YUV4MPEG2 file of 4:2:2 whose FRAME
# lines are bare ("FRAME\n"), as ffmpeg writes them, at any depth.
bench_frames() {
  local header width height bytes=2
  header=$(head -n 1 "$1")
  width=$(sed -E 's/.* W([0-9]+).*/\1/' <<< "$header")
  height=$(sed -E 's/.* H([0-9]+).*/\1/' <<< "$header")
  [[ $header == *" C422p"[0-9]* ]] && bytes=4
  echo $((($(stat -c %s "$1") - ${#header} - 1) / (width * height * bytes + 6)))
}

# bench_run RESULTS KEY FRAMES INDEX COMMAND: runs COMMAND with bash and adds
# "KEY|FRAMES|INDEX|SECONDS" to RESULTS; a command that fails ends the run
# with what it printed.
bench_run() {
  local results=$1 key=$2 frames=$3 index=$4 command=$5 start end
  start=$(date +%s.%N)
  if ! bash -c "$command" 2> "$results.err"; then
    echo "failed: $command" >&2
    cat "$results.err" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  bench_record "$results" "$key" "$frames" "$index" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}

# bench_record RESULTS KEY FRAMES INDEX SECONDS: a time measured otherwise.
bench_record() {
  echo "$2|$3|$4|$5" >> "$1"
}

# The summaries' awk, before their own: median(list) of numbers apart by
# spaces; seconds(key, row), the median of a command's rounds; and each line
# read into times[key, row], frames[key] and the keys in the order first
# seen, keys[1 .. key_count].
# shellcheck disable=SC2034  # used by the scripts that source this
BENCH_AWK='
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function seconds(key, row) { return median(times[key, row]) }
  {
    if (!($1 in frames)) { keys[++key_count] = $1; frames[$1] = $2 }
    times[$1, $3] = times[$1, $3] " " $4
  }
'
