#!/usr/bin/env bash
# The analysis run (--analyze), its JSON and its report: the counts of every
# frame those of a filtering run with the same options, at any threads and
# on media files (with their timestamps); the JSON read back by Python's
# json and its totals and stretches worked out again from its frames; the
# summary, the verdict and where they go; nothing written but the files
# named; the report one page that loads nothing, whose thumbnails are
# --preview's pictures of the most combed frames, and that stays light for
# a two-hour capture.
#
# usage: tests/cli_analysis_test.sh KESTROVA MEDIA_BUILT PREVIEW_BUILT
set -euo pipefail
kestrova=$1
media_built=$2
preview_built=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passes=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@" > check.txt 2>&1; then pass "$what"; else fail "$what: $(head -c 600 check.txt)"; fi
}
ff() { ffmpeg -nostdin -v error -y "$@"; }

# 150 frames at 30000/1001, 4:2:0 by field: still bars (nothing to select)
# and woven frames (fields taken at different times) in turn, 20 bars, 30
# woven, 15 bars (bridged: under a second), 20 woven, 45 bars, 20 woven.
ff -f lavfi -i "smptebars=size=320x240:rate=30000/1001" \
  -f lavfi -i "testsrc2=size=320x240:rate=60000/1001,tinterlace=mode=interleave_top" \
  -filter_complex "[0]split=3[b0][b1][b2];[1]split=3[w0][w1][w2];
    [b0]trim=end_frame=20,setpts=PTS-STARTPTS[p0];[w0]trim=end_frame=30,setpts=PTS-STARTPTS[p1];
    [b1]trim=end_frame=15,setpts=PTS-STARTPTS[p2];[w1]trim=end_frame=20,setpts=PTS-STARTPTS[p3];
    [b2]trim=end_frame=45,setpts=PTS-STARTPTS[p4];[w2]trim=end_frame=20,setpts=PTS-STARTPTS[p5];
    [p0][p1][p2][p3][p4][p5]concat=n=6,setfield=tff[v]" \
  -map "[v]" -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m
ff -f lavfi -i "smptebars=size=320x240:rate=25" -frames:v 10 -pix_fmt yuv422p \
  -f yuv4mpegpipe bars.y4m

# The per-frame figures of an analysis are a filtering run's, as --stats
# writes them, byte for byte, at other threads and with other options.
mkdir runs
for options in "" "--pass1 30 --w 0 -s 15 -e 97" "--checkmode -s 140"; do
  # shellcheck disable=SC2086
  "$kestrova" --quiet -y -t 3 $options --stats runs/run.csv clip.y4m runs/out.y4m
  # shellcheck disable=SC2086
  "$kestrova" --quiet -y -t 1 --analyze $options --stats runs/analysis.csv clip.y4m > /dev/null
  check "analysis counts as a run does (${options:-defaults})" cmp runs/run.csv runs/analysis.csv
done

# Nothing is written but what is named, and the summary goes to standard
# output.
mkdir quiet
(cd quiet && "$kestrova" --analyze --json a.json -t 4 ../clip.y4m > summary.txt 2> err.txt)
check "an analysis writes the files named alone" \
  test "$(cd quiet && ls | paste -sd' ')" == "a.json err.txt summary.txt"
check "the closing line says what was analysed" \
  grep -q '^kestrova: analysed 150 frames of 320x240 in ' quiet/err.txt

# The JSON, read back: the format, the video, the parameters, each frame
# against the run's --stats, and the totals, shares and stretches worked out
# again from the frames.
"$kestrova" --quiet --stats stats.csv clip.y4m /dev/null
"$kestrova" --analyze --json - --pass1 48 clip.y4m > analysis.json 2> summary.txt
check "the JSON is what its frames and the run's statistics say" python3 - << 'PY'
import csv, json, math
doc = json.load(open("analysis.json"))
assert doc["format"] == "kestrova-analysis" and doc["version"] == 1, doc["format"]
assert doc["input"] == "clip.y4m"
assert doc["video"] == {"width": 320, "height": 240, "chroma": "4:2:0", "depth": 8,
                        "fields": "top first", "frame_rate": [30000, 1001],
                        "macropixels": 160 * 240}, doc["video"]
p = doc["parameters"]
assert (p["pass1"], p["pass2"], p["w"], p["checkmode"]) == (48, 34, 4, False), p
assert (p["start"], p["end"], p["min_share"], p["chroma_rows"]) == (0, None, 1, "header"), p
frames = doc["frames"]
rows = list(csv.DictReader(open("stats.csv")))
assert len(frames) == len(rows) == 150
for f, r in zip(frames, rows):
    assert f["frame"] == int(r["frame"]), (f, r)
    assert abs(f["time"] - f["frame"] * 1001 / 30000) < 1e-6, f
    assert (f["selected"], f["changed"]) == (int(r["selected"]), int(r["changed"])), (f, r)
mp = 160 * 240
shares = [100 * f["selected"] / mp for f in frames]
t = doc["totals"]
assert t["frames"] == 150 and t["selected"] == sum(f["selected"] for f in frames)
assert t["changed"] == sum(f["changed"] for f in frames)
assert t["frames_selected"] == sum(f["selected"] > 0 for f in frames) == 70, t
assert t["frames_above"] == sum(s > 1 for s in shares), t
assert math.isclose(t["share_mean"], sum(shares) / 150, abs_tol=1e-4)
assert math.isclose(t["share_max"], max(shares), abs_tol=1e-4)
assert t["share_max_frame"] == shares.index(max(shares))
assert math.isclose(t["share_p95"], sorted(shares)[math.ceil(0.95 * 150) - 1], abs_tol=1e-4)
# Runs above 1 %, joined across gaps of up to 30 frames (a second).
stretches, open_ = [], None
for n, s in enumerate(shares):
    if s <= 1:
        continue
    if open_ and n - open_[1] - 1 > 30:
        stretches.append(open_)
        open_ = None
    open_ = [open_[0] if open_ else n, n]
stretches.append(open_)
got = [(s["first"], s["last"]) for s in doc["stretches"]]
assert got == [tuple(s) for s in stretches] == [(20, 84), (130, 149)], got
for s in doc["stretches"]:
    inside = shares[s["first"]:s["last"] + 1]
    assert s["frames"] == len(inside)
    assert math.isclose(s["share_mean"], sum(inside) / len(inside), abs_tol=1e-4), s
    assert math.isclose(s["share_max"], max(inside), abs_tol=1e-4), s
    assert math.isclose(s["start"], s["first"] * 1001 / 30000, abs_tol=1e-6), s
    assert math.isclose(s["end"], (s["last"] + 1) * 1001 / 30000, abs_tol=1e-6), s
assert t["frames_in_stretches"] == 65 + 20
assert doc["verdict"] == ("comb in 47 % of frames, mostly 00:00:00.66\u201300:00:02.83: "
                          "worth filtering"), doc["verdict"]
PY
check "the summary goes to standard error when the JSON takes standard output" python3 - << 'PY'
import json
doc = json.load(open("analysis.json"))
lines = open("summary.txt", encoding="utf-8").read().splitlines()
assert '"clip.y4m": 150 frames of 320x240, 00:00:00.00 to 00:00:05.00' in lines, lines
assert "  frames with a selection: 70 (46.7 %), above 1 %: 70 (46.7 %)" in lines, lines
assert "    00:00:00.66\u201300:00:02.83  frames 20\u201384, mean 5.77 %, most 7.98 %" in lines, lines
assert "verdict: " + doc["verdict"] in lines, lines
PY
check "a clip with nothing selected has nothing to filter" \
  grep -qx 'verdict: no comb found with these parameters: nothing to filter' \
  <("$kestrova" --quiet --analyze bars.y4m)
"$kestrova" --quiet --analyze --json - bars.y4m > /dev/null 2> quiet.txt
check "--quiet leaves the summary out of standard error" test ! -s quiet.txt
check "--min-share sets the stretches' share" grep -q '"min_share": 7.5}' \
  <("$kestrova" --quiet --analyze --min-share 7.5 --json - clip.y4m)
check "a selection below the share is little to filter" \
  grep -qx 'verdict: a little comb in 70 of 150 frames, none above 50 % of the frame: little to filter' \
  <("$kestrova" --quiet --analyze --min-share 50 clip.y4m)

# A media file: the same counts as its filtering run's, at the frames'
# timestamps from the start of the file (its audio starts half a second
# before its video).
if [[ $media_built == 1 ]]; then
  ff -itsoffset 0.5 -i clip.y4m -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -map 0:v -map 1:a -t 5 -c:v mpeg2video -flags +ildct+ilme -top 1 -q:v 3 -c:a mp2 late.ts
  "$kestrova" --quiet --stats media_run.csv late.ts media_out.mkv
  "$kestrova" --quiet --analyze --stats media_analysis.csv --json media.json late.ts > /dev/null
  check "a media file's analysis counts as its run does" cmp media_run.csv media_analysis.csv
  check "a media file's frames are at their timestamps" python3 - << 'PY'
import json, subprocess
doc = json.load(open("media.json"))
probe = lambda *a: subprocess.run(["ffprobe", "-v", "error", *a, "-of", "csv=p=0", "late.ts"],
                                  capture_output=True, text=True, check=True).stdout.split()
start = float(probe("-show_entries", "format=start_time")[0])
pts = [float(t.strip(",")) for t in probe("-select_streams", "v:0", "-show_entries", "frame=pts_time")]
times = [f["time"] for f in doc["frames"]]
assert len(times) == len(pts) and abs(times[0] - 0.5) < 0.05, (times[:3], pts[:3], start)
assert all(abs(t - (p - start)) < 2e-6 for t, p in zip(times, pts)), (times[:3], pts[:3])
PY
fi

# The report: one page that names no file or address, with the summary,
# the timeline and the command line, and thumbnails that are --preview's
# pictures of the most combed frames, the most selected first.
"$kestrova" --quiet --analyze --report report.html --json report.json clip.y4m > /dev/null
: > crops.txt  # the thumbnails' frames and areas, written by the check below
check "the report loads nothing and says what the analysis says" python3 - "$preview_built" << 'PY'
import base64, html, json, re, sys
page = open("report.html", encoding="utf-8").read()
doc = json.load(open("report.json"))
refs = re.findall(r'(?:src|href)\s*=\s*"([^"]*)"|url\(([^)]*)\)|@import', page)
assert all(r[0].startswith("data:image/png;base64,") for r in refs), [r[0][:40] for r in refs]
assert "<script" not in page.lower()
assert html.escape(doc["verdict"]) in page
assert page.count("<svg") == 1 and page.count("<rect class=\"lane\"") == 2
assert "<pre>kestrova --quiet --analyze --report report.html --json report.json clip.y4m</pre>" in page
images = re.findall(r'<img alt="source, result and selection of (frame (\d+), (\d+)x(\d+) at (\d+),(\d+), zoom (\d+)x)" src="data:image/png;base64,([^"]*)"', page)
if sys.argv[1] != "1":
    assert not images and "draws no frames" in page
    sys.exit(0)
shares = {f["frame"]: f["selected"] for f in doc["frames"]}
numbers = [int(i[1]) for i in images]
assert 1 <= len(numbers) <= 6 and numbers[0] == max(shares, key=shares.get), numbers
assert len({n // 60 for n in numbers}) == len(numbers), numbers  # one from each 2 s
assert [shares[n] for n in numbers] == sorted((shares[n] for n in numbers), reverse=True)
with open("crops.txt", "w") as crops:
    for i, (_, n, w, h, x, y, zoom, data) in enumerate(images):
        open(f"thumb{i}.png", "wb").write(base64.b64decode(data, validate=True))
        print(i, n, f"{w}:{h}:{x}:{y}", zoom, file=crops)
PY
if [[ $preview_built == 1 ]]; then
  same=true
  while read -r i frame crop zoom; do
    "$kestrova" --quiet --preview "preview$i.png" --frame "$frame" --crop "$crop" --zoom "$zoom" \
      clip.y4m
    cmp -s "thumb$i.png" "preview$i.png" || same=false
  done < crops.txt
  check "each thumbnail is --preview's picture of its frame" $same
fi
# A filtering run's report shows the same frames, drawn from their sources.
"$kestrova" --quiet --report run.html clip.y4m /dev/null
check "a filtering run's report draws the frames an analysis's does" \
  test "$(grep -o 'base64,[^"]*' run.html | md5sum)" == "$(grep -o 'base64,[^"]*' report.html | md5sum)"

# Two hours at 25 frames a second, piped in, in stretches of comb and still
# frames from a few frames to minutes long: the report stays light, the JSON
# has every frame.
ff -f lavfi -i "mandelbrot=size=32x16:rate=50,scroll=horizontal=0.02,tinterlace=mode=interleave_top" \
  -vf "select=eq(n\,3)" -frames:v 1 -pix_fmt yuv420p -f rawvideo woven.yuv
python3 - << 'PY' | "$kestrova" --quiet --analyze --report long.html --json long.json - > /dev/null
import random, sys
random.seed(26)
woven = b"FRAME\n" + open("woven.yuv", "rb").read()
still = b"FRAME\n" + bytes([100]) * (32 * 16) + bytes([128]) * (16 * 8 * 2)
out = sys.stdout.buffer
out.write(b"YUV4MPEG2 W32 H16 F25:1 It A1:1 C420jpeg\n")
left, combed = 2 * 3600 * 25, False
while left > 0:
    run = min(left, random.choice([3, 20, 200, 3000]) + random.randrange(40))
    out.write((woven if combed else still) * run)
    left -= run
    combed = not combed
PY
size=$(stat -c %s long.html)
check "a two-hour report stays under 1 MiB ($size bytes)" test "$size" -lt $((1 << 20))
check "a two-hour JSON has every frame and many stretches" python3 - << 'PY'
import json
doc = json.load(open("long.json"))
assert len(doc["frames"]) == 180000 and doc["frames"][-1]["time"] == 7199.96
assert len(doc["stretches"]) > 50, len(doc["stretches"])
PY

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
