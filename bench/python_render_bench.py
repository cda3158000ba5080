#!/usr/bin/env python3
"""The Python module against its floor: Effect.render of a 4K layer as a
NumPy array, against the same render through refhost in C++
(facetta_array_render_floor: RGBA bytes into the effect's frame, rendered,
and back), both measured in this run on one thread per core. The goal is the
8-bit RGBA array within 1.2 times that floor; the render alone, of a frame
already in the effect's layout, is shown beside it, and so are the other
types, whose conversions to and from the 8-bit frame go through doubles.

    cmake --build build --target facetta_python facetta_array_render_floor
    /usr/bin/python3 bench/python_render_bench.py [RUNS]

FACETTA_BUILD_DIR names another build than build/."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("FACETTA_BUILD_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import facetta  # noqa: E402

WIDTH, HEIGHT = 3840, 2160
GOAL = 1.2
REPETITIONS = 5


def layer():
    """A lit layer as the plug-in's benchmark has it: an opaque gradient
    inside transparent margins."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    pixels = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    pixels[..., 0] = x * 255 // WIDTH
    pixels[..., 1] = y * 255 // HEIGHT
    pixels[..., 2] = 160
    pixels[HEIGHT // 8:-HEIGHT // 8, WIDTH // 8:-WIDTH // 8, 3] = 255
    return pixels


def median_seconds(render, runs):
    render()  # the first touches every page
    times = []
    for _ in range(runs):
        begin = time.perf_counter()
        render()
        times.append(time.perf_counter() - begin)
    return statistics.median(times)


def floor_seconds(path, runs):
    """The floor's medians, whole and render alone, from a run of its own."""
    return map(float, subprocess.run(
        [os.path.join(BUILD, "facetta_array_render_floor"), path, str(runs)],
        check=True, capture_output=True, text=True).stdout.split())


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    pixels = layer()
    effect = facetta.Effect()
    straight = pixels / 255.0
    associated = straight.copy()
    associated[..., :3] *= associated[..., 3:]
    arrays = [
        ("uint8 RGBA", pixels),
        ("uint8 RGB", np.ascontiguousarray(pixels[..., :3])),
        ("uint16 RGBA", pixels.astype(np.uint16) * 257),
        ("float16 RGBA", associated.astype(np.float16)),
        ("float32 RGBA", associated.astype(np.float32)),
    ]
    outs = {name: np.empty_like(array) for name, array in arrays}
    cases = [(name, lambda a=array, o=outs[name]: effect.render(a, out=o)) for name, array in arrays]
    cases.append(("uint8 RGBA, a new array each time", lambda: effect.render(pixels)))
    # Repetitions take turns with the floor, so that other work on the
    # machine weighs on both alike; the table shows the median of each
    # ratio and the range of the repetitions.
    floors, alones, ratios, milliseconds = [], [], {}, {}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "layer.png")
        Image.fromarray(pixels).save(path)
        for _ in range(REPETITIONS):
            floor, alone = floor_seconds(path, runs)
            floors.append(floor)
            alones.append(alone)
            for name, render in cases:
                seconds = median_seconds(render, runs)
                milliseconds.setdefault(name, []).append(seconds * 1000)
                ratios.setdefault(name, []).append((seconds / floor, seconds / alone))
    print(f"{WIDTH} x {HEIGHT}, {os.cpu_count()} cores, {REPETITIONS} repetitions of the median "
          f"of {runs} runs")
    print(f"| array | ms | x the floor ({statistics.median(floors) * 1000:.1f} ms in C++) "
          f"| x the render alone ({statistics.median(alones) * 1000:.1f} ms) |")
    print("|---|---|---|---|")

    def cell(values):
        return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"

    for name, _ in cases:
        print(f"| {name} | {statistics.median(milliseconds[name]):.1f} "
              f"| {cell([r[0] for r in ratios[name]])} | {cell([r[1] for r in ratios[name]])} |")
    ratio = statistics.median(r[0] for r in ratios["uint8 RGBA"])
    print(f"goal: uint8 RGBA within {GOAL}x the floor: {ratio:.2f}x, "
          f"{'met' if ratio <= GOAL else 'NOT met'}")


if __name__ == "__main__":
    main()
