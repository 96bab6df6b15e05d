#!/usr/bin/env bash
# The --report page in a real browser: Debian's Chromium, headless, loads it
# from a folder that holds nothing else, logs no console message (an error,
# or the page's own policy refusing something it would load) and makes no
# request of the network on its behalf (its network log), and a screenshot
# of it is not blank. The screenshot is kept as SHOT.
#
# usage: tests/report_browser_test.sh KESTROVA SHOT
# Exits 77 (skipped) where Chromium is not installed.
set -euo pipefail
kestrova=$1
shot=$2
chromium=$(command -v chromium || true)
if [[ -z $chromium ]]; then
  echo "skipped: Chromium is not installed (Debian's chromium package; scripts/install-deps.sh" \
    "installs it), so the report is not tried in a browser"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passes=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

# Woven frames (whose fields were taken at different times) after still ones.
ffmpeg -nostdin -v error -y -f lavfi -i "smptebars=size=320x240:rate=30000/1001" \
  -f lavfi -i "testsrc2=size=320x240:rate=60000/1001,tinterlace=mode=interleave_top" \
  -filter_complex "[0]trim=end_frame=40,setpts=PTS-STARTPTS[a];
    [1]trim=end_frame=110,setpts=PTS-STARTPTS[b];[a][b]concat=n=2,setfield=tff[v]" \
  -map "[v]" -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m
mkdir page
"$kestrova" --quiet --analyze --report page/report.html clip.y4m > /dev/null

# A profile of its own, nothing of the browser's own on the network (what
# it still tries goes to a proxy that is not there), and the page's requests
# told from the browser's by the network key of the file they are made for.
"$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
  --user-data-dir="$work/profile" --disable-background-networking --disable-component-update \
  --disable-sync --disable-default-apps --disable-extensions --no-default-browser-check \
  --proxy-server=http://127.0.0.1:9 --enable-logging=stderr --v=0 \
  --log-net-log="$work/net.json" --window-size=1000,1400 --screenshot="$work/shot.png" \
  "file://$work/page/report.html" > browser.txt 2>&1 || true

if [[ ! -s shot.png ]]; then
  fail "Chromium made no screenshot: $(tail -n 5 browser.txt)"
else
  if grep -q ':CONSOLE' browser.txt; then fail "console: $(grep ':CONSOLE' browser.txt | head -n 3)"
  else pass "the page logs nothing to the console"; fi
  if python3 - net.json << 'PY'; then
import json, sys
log = json.load(open(sys.argv[1]))
types = {v: k for k, v in log["constants"]["logEventTypes"].items()}
asked = [e["params"]["url"] for e in log["events"]
         if types[e["type"]] == "URL_REQUEST_START_JOB"
         and "file://" in e.get("params", {}).get("network_isolation_key", "")]
if asked:
    sys.exit("requests: %s" % asked[:3])
PY
    pass "the page makes no network request"
  else
    fail "the page made network requests"
  fi
  # The screenshot's grey levels: a page drawn, not one colour.
  if ffmpeg -nostdin -v error -i shot.png -f rawvideo -pix_fmt gray - | python3 -c '
import sys
pixels = sys.stdin.buffer.read()
levels = set(pixels)
dark = sum(p < 128 for p in pixels) / len(pixels)
sys.exit(0 if len(levels) > 32 and 0.01 < dark < 0.9 else "levels %d, dark %.3f" % (len(levels), dark))
'; then pass "the screenshot is not blank"; else fail "the screenshot is blank"; fi
  cp shot.png "$shot"
fi

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
