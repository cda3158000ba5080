#!/usr/bin/env python3
"""The preview's latency as a user feels it: from a control's input event in
the real browser (Debian's Chromium, headless) to the new frame's pixels on
the canvas, through the server's render by the plug-in and the raw RGBA
transfer. A 1920x1080 and a 3840x2160 layer, on one thread and on all cores,
at fit zoom in a 1920x1080 window; and playback of 30 frames of 1080p.

    cmake --build build --target facetta && /usr/bin/python3 bench/preview_latency.py [PRESSES]

FACETTA_TOOL names another build of the tool than build/facetta.

Each key press on the Light Angle dial (a degree further each time, so that
no frame comes from the page's own store of frames it was sent) waits for
its frame before the next, so every figure is one input's own latency, not
a queue's. The page
records each as a User Timing measure ("facetta-frame"), with the server's
share (read, render, conversion) beside it. Playback asks for up to 120
frames a second and counts the frames it shows (the page marks each one,
"facetta-playback-frame") once the frames ahead are under way."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from preview_browser import PreviewProcess, start_chromium, stop_chromium, wait_until_idle  # noqa
from selenium.webdriver.common.by import By  # noqa
from selenium.webdriver.common.keys import Keys  # noqa

SIZES = [(1920, 1080), (3840, 2160)]
WARM_UP_PRESSES = 5


def make_layer(path, width, height):
    """A lit layer as the benchmark of the plug-in has it: an opaque shape
    with a gradient inside transparent margins."""
    left, top = width // 8, height // 8
    subprocess.run(
        ["oiiotool", "--pattern",
         "fill:topleft=.9,.2,.1,1:topright=.1,.8,.2,1:bottomleft=.2,.3,.9,1:bottomright=.9,.9,.1,1",
         "%dx%d" % (width, height), "4", "--create", "%dx%d" % (width, height), "4",
         "--box:color=1,1,1,1:fill=1", "%d,%d,%d,%d" % (left, top, width - left, height - top),
         "--mul", "-d", "uint8", "-o", path], check=True)


def measure(tool, folder, name, threads, presses):
    server = PreviewProcess(tool, [name, "--threads", str(threads)], folder)
    browser = start_chromium(1920, 1080)
    try:
        browser.get(server.url)
        wait_until_idle(browser, timeout=120)
        dial = browser.find_element(By.ID, "p-light-angle-dial")
        for press in range(WARM_UP_PRESSES + presses):
            if press == WARM_UP_PRESSES:
                browser.execute_script("performance.clearMeasures('facetta-frame')")
            dial.send_keys(Keys.ARROW_RIGHT)
            wait_until_idle(browser, timeout=120)
        entries = browser.execute_script(
            "return performance.getEntriesByName('facetta-frame')"
            ".map((e) => [e.duration, e.detail.serverMs, e.detail.answeredMs,"
            " e.detail.transferMs, e.detail.paintMs])")
    finally:
        stop_chromium(browser)
        server.stop()
    return [[entry[column] for entry in entries] for column in range(5)]


PLAYBACK_FRAMES = 30
PLAYBACK_SECONDS = 4


def playback_rate(tool, folder, threads):
    """Frames a second that playback of a 1080p sequence shows, asking for 120."""
    server = PreviewProcess(tool, ["clip.####.png", "--threads", str(threads)], folder)
    browser = start_chromium(1920, 1080)
    try:
        browser.get(server.url)
        wait_until_idle(browser, timeout=120)
        rate = browser.find_element(By.ID, "rate")
        rate.send_keys(Keys.CONTROL, "a")
        rate.send_keys("120")
        browser.find_element(By.ID, "play").click()
        time.sleep(PLAYBACK_SECONDS)
        browser.find_element(By.ID, "play").click()
        marks = browser.execute_script(
            "return performance.getEntriesByName('facetta-playback-frame').map((e) => e.startTime)")
    finally:
        stop_chromium(browser)
        server.stop()
    # From the fifth frame on: the first come while the prefetch starts.
    shown = marks[4:]
    return (len(shown) - 1) * 1000 / (shown[-1] - shown[0])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    tool = os.environ.get("FACETTA_TOOL", os.path.join(root, "build", "facetta"))
    presses = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    cores = os.cpu_count()
    rows = []
    with tempfile.TemporaryDirectory(prefix="facetta-preview-bench-") as folder:
        for width, height in SIZES:
            name = "layer-%dx%d.png" % (width, height)
            make_layer(os.path.join(folder, name), width, height)
            for threads in (1, cores):
                columns = measure(tool, folder, name, threads, presses)
                rows.append((width, height, threads, columns))
                latencies = columns[0]
                print("%dx%d on %d threads: median %.1f ms" %
                      (width, height, threads, statistics.median(latencies)), file=sys.stderr)
        for frame in range(1, PLAYBACK_FRAMES + 1):
            os.link(os.path.join(folder, "layer-1920x1080.png"),
                    os.path.join(folder, "clip.%04d.png" % frame))
        rates = [(threads, playback_rate(tool, folder, threads)) for threads in (1, cores)]
    print("| frame | threads | input to pixels ms | 90th percentile ms | server: read, render,"
          " convert ms | input to first byte ms | transfer ms | canvas ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for width, height, threads, columns in rows:
        latencies, server, answered, transfer, paint = columns
        print("| %dx%d | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |" %
              (width, height, threads, statistics.median(latencies), percentile(latencies, 0.9),
               statistics.median(server), statistics.median(answered),
               statistics.median(transfer), statistics.median(paint)))
    print("\nMedians of %d key presses a case, on %d cores." % (presses, cores))
    print("\n| playback of 1080p | threads | frames a second |")
    print("|---|---:|---:|")
    for threads, rate in rates:
        print("| %d frames, asking 120 a second | %d | %.1f |" % (PLAYBACK_FRAMES, threads, rate))


if __name__ == "__main__":
    main()
