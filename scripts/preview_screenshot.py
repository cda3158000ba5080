#!/usr/bin/env python3
"""The README's picture of the preview page: `facetta preview` on the bundled
logo in the split view at 200 %, the opaque box drawn, the probe reading a
pixel of the band, taken by the headless Chromium the tests drive; and the
picture of its timeline: the logo as a sequence of 48 frames, the light's
angle and colour animated by keys.

    /usr/bin/python3 scripts/preview_screenshot.py [OUT.png]   (default doc/preview.png)
    /usr/bin/python3 scripts/preview_screenshot.py --timeline [OUT.png]
                                                   (default doc/preview-timeline.png)

FACETTA_TOOL names another build of the tool than build/facetta."""

import os
import shutil
import sys
import tempfile
import time

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(root, "tests", "support"))
from preview_browser import PreviewProcess, start_chromium, stop_chromium, wait_until_idle  # noqa
from selenium.webdriver.common.action_chains import ActionChains  # noqa
from selenium.webdriver.common.by import By  # noqa

SETTINGS = "#edge-thickness=0.15&light-angle=-45&light-color=FFE8C0&light-intensity=0.55" \
           "&view=split&split=0.42&zoom=200"


TIMELINE_FRAMES = 48
TIMELINE_SETTINGS = "#edge-thickness=0.15&light-angle=1~%3D-120%3B48%3D240" \
                    "&light-color=1%3DFFE8C0%3B30%3Dorange%3B48%3D80C0FF&light-intensity=0.55&frame=20"


def shoot(tool, inputs, folder, settings, output, settle, before_shot=None):
    """The page of `facetta preview INPUTS` run in `folder`, opened at
    `settings`, saved to `output` `settle` seconds after it is idle."""
    server = PreviewProcess(tool, inputs, folder)
    browser = start_chromium(1366, 768)
    try:
        browser.get(server.url + settings)
        wait_until_idle(browser)
        time.sleep(settle)
        if before_shot:
            before_shot(browser)
        os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
        browser.save_screenshot(output)
    finally:
        stop_chromium(browser)
        server.stop()
    print(output)


def timeline(output):
    tool = os.path.abspath(os.path.join(root, os.environ.get("FACETTA_TOOL", "build/facetta")))
    with tempfile.TemporaryDirectory(prefix="facetta-timeline-") as folder:
        for frame in range(1, TIMELINE_FRAMES + 1):
            shutil.copyfile(os.path.join(root, "samples", "logo.png"),
                            os.path.join(folder, "logo.%04d.png" % frame))
        # The curves are asked for once the frame is rendered.
        shoot(tool, ["logo.####.png"], folder, TIMELINE_SETTINGS, output, 0.5)


def overlay_and_probe(browser):
    browser.find_element(By.ID, "overlay").click()
    # The pointer over the band of the logo's left side, for the probe.
    ActionChains(browser).move_to_element_with_offset(
        browser.find_element(By.ID, "viewer"), -160, 40).perform()
    time.sleep(0.2)


def main():
    if sys.argv[1:2] == ["--timeline"]:
        return timeline(sys.argv[2] if len(sys.argv) > 2
                        else os.path.join(root, "doc", "preview-timeline.png"))
    # Relative to the tree, so the command line in the picture reads as a user's would.
    tool = os.environ.get("FACETTA_TOOL", "./build/facetta")
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "doc", "preview.png")
    # The original's canvas, which the split view also shows, is drawn after idle.
    shoot(tool, ["samples/logo.png"], root, SETTINGS, output, 0.5, overlay_and_probe)


if __name__ == "__main__":
    main()
