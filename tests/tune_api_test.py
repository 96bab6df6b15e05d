#!/usr/bin/env python3
"""kestrova tune's server, through its HTTP API: who may ask (token, Host,
loopback), clear refusals of bad requests, each view's frame equal to what
the command writes for that frame and those parameters (both through the
page's one RGB conversion: the command's frame is shown as the source of a
page of its own), frames of media files found at random equal to those a
run reads in order, the timeline equal to the command's statistics, and
the subcommand's usage.

usage: tune_api_test.py KESTROVA FIXTURES_SCRIPT MEDIA_BUILT(0|1)
"""
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tune_support import TunePage  # noqa: E402

KESTROVA = sys.argv[1]
FIXTURES = sys.argv[2]
MEDIA = sys.argv[3] == "1"
NOTHING_SELECTED = ["--pass1", "46340"]  # no comb score reaches its square
passed = 0
failed = 0


def check(condition, what):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print("FAILED: " + what)


def kestrova(*arguments):
    return subprocess.run([KESTROVA] + list(arguments), capture_output=True, text=True,
                          timeout=120)


def frame_png(page, n, view, params=()):
    status, headers, body = page.request("/frame", n=n, view=view, **dict(params))
    assert status == 200, (status, body)
    return body, headers


def test_access(page):
    status, _, _ = page.request("/info")
    check(status == 200, "the page's own request is answered")
    for path in ["/", "/tune.js", "/info", "/frame", "/timeline"]:
        for token in ["", "0" * 32, page.token[:-1] + ("0" if page.token[-1] != "0" else "1")]:
            status, _, body = page.request(path, token=token)
            check(status == 403 and b"token" in body, "%s with token %r refused: %d" %
                  (path, token, status))
        for host in ["evil.example:%d" % page.port, "localhost:%d" % page.port,
                     "127.0.0.1:%d" % (page.port + 1), "127.0.0.1", ""]:
            status, _, body = page.request(path, host=host)
            check(status == 421 and b"serves 127.0.0.1:" in body, "%s with Host %r refused: %d" %
                  (path, host, status))
    status, _, _ = page.request("/stop", token="f" * 32, method="POST")
    check(status == 403, "a stop without the token refused")
    # It listens on 127.0.0.1 alone: another loopback address, which a
    # socket bound to every address would answer, is refused.
    with socket.socket() as probe:
        try:
            probe.connect(("127.0.0.2", page.port))
            check(False, "127.0.0.2:%d answered" % page.port)
        except ConnectionRefusedError:
            check(True, "")
    listening = [line.split()[1] for line in open("/proc/net/tcp").readlines()[1:]
                 if line.split()[3] == "0A" and int(line.split()[1].split(":")[1], 16) == page.port]
    check(listening == ["0100007F:%04X" % page.port], "listens on 127.0.0.1 alone: %s" % listening)
    check(page.process.poll() is None, "still serving after the refusals")


def test_bad_requests(page, frames):
    cases = [
        ({}, 400, "no frame asked for"),
        ({"n": "-1"}, 400, "an integer of 0 or more"),
        ({"n": "1x"}, 400, "an integer of 0 or more"),
        ({"n": str(frames)}, 404, "there is no frame %d: the video has %d frames" % (frames, frames)),
        ({"n": "99999999999999999999"}, 400, "an integer of 0 or more"),
        ({"n": "0", "pass1": "46341"}, 400, "pass1 must be an integer from 0 to 46340"),
        ({"n": "0", "pass2": "-1"}, 400, "pass2 must be an integer from 0 to 46340"),
        ({"n": "0", "w": "four"}, 400, "w must be an integer from 0 to 32768"),
        ({"n": "0", "view": "nope"}, 400, "there is no view \"nope\""),
    ]
    for query, expected, message in cases:
        status, _, body = page.request("/frame", **query)
        check(status == expected and message in body.decode(), "%s: %d %r" % (query, status, body))
    status, _, body = page.request("/timeline", **{"from": "-2"})
    check(status == 400 and b"from must be a frame number" in body, "timeline from -2: %r" % body)
    status, _, _ = page.request("/frame", n=0)
    check(status == 200, "answers after the bad requests")


def test_views_equal_command(work, path, n, params):
    """Each view of frame n with `params` against the command's frame."""
    flags = [a for name, value in params for a in ("--" + name, str(value))]
    one = os.path.join(work, "one.y4m")
    shown = {}
    with TunePage(KESTROVA, [path]) as page:
        for view in ["result", "check", "source", "selection", "difference", "top", "bottom"]:
            shown[view], headers = frame_png(page, n, view, params)
        check(headers["X-Kestrova-Selected"] != "0", "%s: something is selected" % path)
    for view, extra in [("result", []), ("check", ["--checkmode"]), ("source", NOTHING_SELECTED)]:
        run = kestrova(path, one, "-y", "--quiet", "--start", str(n), "--end", str(n), *flags, *extra)
        assert run.returncode == 0, run.stderr
        with TunePage(KESTROVA, [one]) as page:
            written, _ = frame_png(page, 0, "source")
        check(written == shown[view], "%s frame %d %s %s: the page's image is the command's" %
              (path, n, view, params))
    check(shown["result"] != shown["source"], "%s: the result differs from the source" % path)
    check(len(set(shown.values())) == len(shown), "%s: every view differs" % path)


def test_random_frames(work, path):
    """Frames asked in any order equal those a run reads from the start."""
    in_order = os.path.join(work, "in-order.y4m")
    run = kestrova(path, in_order, "-y", "--quiet", *NOTHING_SELECTED)
    assert run.returncode == 0, run.stderr
    with TunePage(KESTROVA, [in_order]) as reference, TunePage(KESTROVA, [path]) as page:
        frames = reference.get_json("/info")["frames"]
        check(page.get_json("/info")["frames"] == frames, "%s: %d frames" % (path, frames))
        order = list(range(frames))
        random.Random(frames).shuffle(order)
        # Backwards, forwards one by one, and across keyframes both ways.
        order = [frames - 1, 0, frames // 2, frames // 2 - 1, frames // 2 + 1] + order[:12] + \
            list(range(frames - 1, frames - 6, -1)) + list(range(3, 9))
        for n in order:
            wanted, _ = frame_png(reference, n, "source")
            got, _ = frame_png(page, n, "source")
            check(got == wanted, "%s: frame %d asked at random is the run's frame %d" %
                  (path, n, n))


def test_timeline(work, path, params):
    flags = [a for name, value in params for a in ("--" + name, str(value))]
    stats = os.path.join(work, "stats.csv")
    run = kestrova(path, os.devnull, "-y", "--quiet", "--checkmode", "--stats", stats, *flags)
    assert run.returncode == 0, run.stderr
    selected = [int(line.split(",")[2]) for line in open(stats).readlines()[1:]]  # frame,time,selected,...
    with TunePage(KESTROVA, [path]) as page:
        counted = []
        for _ in range(2000):
            part = page.get_json("/timeline", **{"from": len(counted)}, **dict(params))
            check(part["from"] == len(counted) and part["error"] == "", "timeline part %s" % part)
            counted += part["selected"]
            if part["done"] == part["frames"]:
                break
            subprocess.run(["sleep", "0.05"])
        check(counted == selected, "%s: the timeline is the command's selection per frame" % path)
        # New parameters start it over.
        part = page.get_json("/timeline", pass1=0, pass2=0, w=0)
        check(part["done"] < len(selected) or part["selected"] != selected,
              "new parameters start the timeline over")


def test_usage(work, y4m):
    cases = [
        (["tune"], "tune expects INPUT alone"),
        (["tune", y4m, y4m], "tune expects INPUT alone"),
        (["tune", "-"], "give a file, not standard input"),
        (["tune", "--start", "3", y4m], "--start cannot be given with tune"),
        (["tune", "--port", "80", y4m], "--port needs a number from 1024 to 65535"),
        (["--port", "5000", y4m, "out.y4m"], "--port is for kestrova tune"),
        (["--open", y4m, "out.y4m"], "--open is for kestrova tune"),
        (["tune", "/dev/null"], "must be a file, not a pipe or a device"),
    ]
    for arguments, message in cases:
        run = kestrova(*arguments)
        check(run.returncode == 2 and message in run.stderr, "%s: %d %r" %
              (arguments, run.returncode, run.stderr))
    if MEDIA:
        run = kestrova("tune", "--pix-fmt", "yuv422p", y4m)
        check(run.returncode == 2 and "--pix-fmt needs a media file as INPUT" in run.stderr,
              "tune --pix-fmt for y4m: %r" % run.stderr)
    # The port asked for, and Ctrl-C ending it cleanly.
    with socket.socket() as free:
        free.bind(("127.0.0.1", 0))
        port = free.getsockname()[1]
    process = subprocess.Popen([KESTROVA, "tune", "--port", str(port), y4m],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    url = process.stdout.readline().strip()
    check(url.startswith("http://127.0.0.1:%d/?t=" % port) and len(url.split("t=")[1]) == 32,
          "the address on the port asked for: %s" % url)
    busy = kestrova("tune", "--port", str(port), y4m)
    check(busy.returncode == 2 and "is the port in use?" in busy.stderr, busy.stderr)
    process.send_signal(signal.SIGINT)
    _, err = process.communicate(timeout=60)
    check(process.returncode == 0 and "tuning stopped" in err, "Ctrl-C: %d %r" %
          (process.returncode, err))


def main():
    random.seed(27)
    with tempfile.TemporaryDirectory(prefix="kestrova-tune-api-") as work:
        woven = os.path.join(work, "woven.y4m")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=720x240:rate=60000/1001,tinterlace=mode=merge,"
                        "setfield=tff", "-frames:v", "20", "-pix_fmt", "yuv422p",
                        "-f", "yuv4mpegpipe", woven], check=True)
        with TunePage(KESTROVA, [woven]) as page:
            test_access(page)
            test_bad_requests(page, 20)
        params = [("pass1", 20), ("pass2", 12), ("w", 2)]
        test_views_equal_command(work, woven, 7, params)
        test_timeline(work, woven, params)
        test_usage(work, woven)
        if MEDIA:
            media = os.path.join(work, "media")
            subprocess.run(["bash", FIXTURES, media], check=True)
            test_views_equal_command(work, os.path.join(media, "tagged.mkv"), 9, params)
            test_views_equal_command(work, os.path.join(media, "deep.mkv"), 5, params)
            for name in ["bframes.mp4", "gop.ts", "late.ts", "gap.mkv", "tagged.mkv"]:
                test_random_frames(work, os.path.join(media, name))
            test_timeline(work, os.path.join(media, "gop.ts"), params)
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
