"""The preview as a user meets it: `facetta preview` started as a process,
and Debian's Chromium, headless, driven through chromium-driver. Shared by
the browser tests and the latency benchmark."""

import os
import re
import select
import signal
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
URL_PATTERN = re.compile(r"(http://\S+/)")


class PreviewProcess:
    """`facetta preview ARGS` running until stop(); url is the address it printed."""

    def __init__(self, tool, arguments, cwd, start_seconds=30, env=None):
        self.process = subprocess.Popen(
            [tool, "preview", *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="surrogateescape",
            env=env)
        self.printed = ""
        deadline = time.monotonic() + start_seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if ready:
                line = self.process.stdout.readline()
                self.printed += line
                found = URL_PATTERN.search(line)
                if found:
                    self.url = found.group(1)
                    return
            if self.process.poll() is not None:
                break
        self.process.kill()
        raise RuntimeError("facetta preview printed no address: " + self.printed +
                           self.process.stderr.read())

    def stop(self):
        """Ctrl-C, as a user ends it; the exit code and stderr."""
        self.process.send_signal(signal.SIGINT)
        try:
            _, err = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        return self.process.returncode, err


def start_chromium(width=1366, height=768):
    """Headless Chromium in a fresh profile that talks to nothing but the page."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="facetta-chromium-")
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height)]:
        options.add_argument(argument)
    # Chromium's sandbox does not run as root, as the tests do on CI; users
    # are not root and keep it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.profile_folder = profile
    return driver


def set_viewport(driver, width, height):
    """The page's viewport at `width` x `height` CSS pixels, as on a phone:
    headless Chromium's window is at least 500 pixels wide."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 800})


def keep_screenshot(driver, name):
    """A screenshot for a person to look at, in FACETTA_SCREENSHOTS (the test
    build's folder) when set."""
    folder = os.environ.get("FACETTA_SCREENSHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        driver.save_screenshot(os.path.join(folder, name + ".png"))


def stop_chromium(driver):
    driver.quit()
    subprocess.run(["rm", "-rf", driver.profile_folder], check=False)


def wait_until_idle(driver, timeout=30):
    """Until every frame the page asked for is on its canvas (or refused)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if driver.execute_script(
                "return document.getElementById('viewer').getAttribute('aria-busy') === 'false'"):
            return
        time.sleep(0.02)
    raise TimeoutError("the page kept waiting for a frame")
