#!/usr/bin/env python3
"""kestrova tune's page in a real browser: Debian's chromium, driven through
chromium-driver by python3-selenium. Opens the page, steps frames with the
keyboard, changes pass1 and checks that the picture changes to the API's
image for those parameters, waits for the timeline to fill, and checks that
the page logged no error and fetched nothing from elsewhere. Keeps a
screenshot in the build folder. Skips (77) where the browser is missing.

usage: tune_browser_test.py KESTROVA SCREENSHOT.png
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed (scripts/install-deps.sh installs it)")

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not shutil.which("ffmpeg"):
    skip("ffmpeg is not installed")
if not CHROMIUM or not DRIVER:
    skip("chromium and chromium-driver are not installed (scripts/install-deps.sh installs them)")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tune_support import TunePage  # noqa: E402

# Compares the picture on screen with the API's image at `url`, pixel by
# pixel, in the page itself; the callback gets the count of pixels that differ.
SAME_AS_API = """
const [url, done] = arguments;
const shown = document.getElementById("after");
const pixels = (source) => {
  const canvas = document.createElement("canvas");
  canvas.width = source.width;
  canvas.height = source.height;
  const context = canvas.getContext("2d");
  context.drawImage(source, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height).data;
};
fetch(url).then((r) => r.blob()).then(createImageBitmap).then((bitmap) => {
  const a = pixels(bitmap), b = pixels(shown);
  let differ = a.length === b.length ? 0 : -1;
  for (let i = 0; differ >= 0 && i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++differ;
  done(differ);
}).catch((error) => done("error: " + error));
"""


def main():
    kestrova, screenshot = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="kestrova-tune-browser-") as work:
        # Woven frames of a test pattern, whose comb pass1 moves.
        sample = os.path.join(work, "woven.y4m")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=720x240:rate=60000/1001,tinterlace=mode=merge,setfield=tff",
                        "-frames:v", "30", "-pix_fmt", "yuv422p", "-f", "yuv4mpegpipe", sample],
                       check=True)
        with TunePage(kestrova, [sample]) as page:
            options = webdriver.ChromeOptions()
            options.binary_location = CHROMIUM
            for argument in ["--headless", "--disable-gpu", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--no-first-run",
                             "--window-size=1366,768",
                             "--user-data-dir=" + os.path.join(work, "profile")]:
                options.add_argument(argument)
            # Chromium refuses to run as root inside its sandbox.
            if os.geteuid() == 0:
                options.add_argument("--no-sandbox")
            options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
            driver = webdriver.Chrome(service=Service(DRIVER), options=options)
            try:
                run(driver, page, screenshot)
            except Exception:
                print("page: shown %s, error %r, log %s" % (
                    driver.execute_script("return document.body.dataset.shown"),
                    driver.find_element(By.ID, "error").text, driver.get_log("browser")))
                raise
            finally:
                driver.quit()
    print("1 passed, 0 failed")


def shown(driver):
    key = driver.execute_script("return document.body.dataset.shown || null")
    return json.loads(key) if key else None


def run(driver, page, screenshot):
    wait = WebDriverWait(driver, 10)
    driver.get(page.url)
    wait.until(lambda d: shown(d) is not None)
    assert shown(driver)[0] == 0, shown(driver)

    # Keyboard stepping: three frames on, ten more with Shift, one back.
    driver.find_element(By.ID, "file").click()
    keys = ActionChains(driver)
    keys.send_keys(Keys.ARROW_RIGHT).send_keys(Keys.ARROW_RIGHT).send_keys(Keys.ARROW_RIGHT)
    keys.key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT).key_up(Keys.SHIFT)
    keys.send_keys(Keys.ARROW_LEFT).perform()
    wait.until(lambda d: shown(d) and shown(d)[0] == 12 and not d.execute_script(
        "return document.body.dataset.loading"))
    assert driver.find_element(By.ID, "frame-number").get_attribute("value") == "12"
    before_url = driver.find_element(By.ID, "after").get_attribute("data-url")

    # pass1 through its number field: the picture follows, and is the API's.
    field = driver.find_element(By.ID, "param-pass1-number")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("12")
    wait.until(lambda d: shown(d) and shown(d)[2].get("pass1") == "12" and not d.execute_script(
        "return document.body.dataset.loading"))
    api_url = page.api_url("/frame", n=12, view="result", pass1=12, pass2=34, w=4)
    assert driver.execute_async_script(SAME_AS_API, api_url) == 0, "the picture is not the API's"
    assert driver.execute_async_script(SAME_AS_API, before_url) > 0, "pass1 changed nothing"
    # The command line the page shows carries the new value.
    assert "--pass1 12 " in driver.find_element(By.ID, "cli").text

    # The timeline fills, for the new parameters, as the API counts them.
    wait.until(lambda d: d.execute_script("return document.body.dataset.timeline") == "done")
    counted = page.get_json("/timeline", pass1=12, pass2=34, w=4)
    assert counted["done"] == counted["frames"] == 30, counted

    # The selection view, through the keyboard, with the split on.
    keys = ActionChains(driver)
    driver.find_element(By.ID, "file").click()
    keys.send_keys("3").send_keys("s").perform()
    wait.until(lambda d: shown(d) and shown(d)[1] == "selection" and shown(d)[3] is True
               and not d.execute_script("return document.body.dataset.loading"))
    driver.save_screenshot(screenshot)

    # Nothing fetched from elsewhere, and no error logged.
    origin = page.url.split("/?")[0]
    names = driver.execute_script(
        "return performance.getEntriesByType('resource').map((e) => e.name)")
    foreign = [name for name in names if not name.startswith(origin) and not name.startswith("blob:")]
    assert not foreign, foreign
    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
    assert not errors, errors


if __name__ == "__main__":
    main()
