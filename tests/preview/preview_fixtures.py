"""Inputs for the preview tests, written at test time by oiiotool, and the
tool's own renders of them decoded by ffmpeg: no image here passes through
code of ours on its way in or out of the check."""

import os
import subprocess
import tempfile

TOOL = os.environ["FACETTA_TOOL"]


def make_layer(path, width, height, seed=0):
    """An opaque box with a four-corner gradient in transparent margins."""
    corners = [(0.9, 0.2, 0.1), (0.1, 0.8, 0.2), (0.2, 0.3, 0.9), (0.9, 0.9, 0.1)]
    corners = corners[seed % 4:] + corners[:seed % 4]
    names = ["topleft", "topright", "bottomleft", "bottomright"]
    fill = ":".join("%s=%g,%g,%g,1" % (name, *rgb) for name, rgb in zip(names, corners))
    left, top = width // 6, height // 5
    subprocess.run(
        ["oiiotool", "--pattern", "fill:" + fill, "%dx%d" % (width, height), "4",
         "--create", "%dx%d" % (width, height), "4",
         "--box:color=1,1,1,1:fill=1", "%d,%d,%d,%d" % (left, top, width - left, height - top),
         "--mul", "-d", "uint8", "-o", path], check=True)


def make_sequence(folder, width, height):
    """Frames 1 to 3 of shot.####.png, each lit differently; the pattern."""
    for frame in (1, 2, 3):
        make_layer(os.path.join(folder, "shot.%04d.png" % frame), width, height, frame)
    return "shot.####.png"


def rgba_of(path):
    """The file's pixels as RGBA bytes, decoded by ffmpeg."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo",
                           "-pix_fmt", "rgba", "-"], check=True, capture_output=True).stdout


def rendered_rgba(folder, input_name, options, frame=None):
    """What `facetta render` writes for the input with `options`, as RGBA
    bytes; with `frame`, for that frame of the sequence `input_name` (keys
    name the sequence's frame numbers)."""
    if frame is None:
        output = written = os.path.join(folder, "expected.png")
        frames = []
    else:
        output = os.path.join(folder, "expected-frame.####.png")
        written = output.replace("####", "%04d" % frame)
        frames = ["--frames", str(frame)]
    subprocess.run([TOOL, "render", input_name, output, *frames, *options], cwd=folder,
                   check=True)
    pixels = rgba_of(written)
    os.remove(written)
    return pixels


def planned_values(folder, pattern, options):
    """Each frame's parameters as `facetta render --dry-run --json` plans
    them for the sequence `pattern` with `options`, by frame number."""
    import json
    plan = subprocess.run([TOOL, "render", pattern, "planned.####.png", "--dry-run", "--json",
                           *options], cwd=folder, check=True, capture_output=True, text=True)
    return {job["frame"]: job["parameters"] for job in json.loads(plan.stdout)["jobs"]}


def scaled_rgba(rgba, width, height, sent_width, sent_height):
    """RGBA bytes scaled down as the page is sent them at fit zoom: each sent
    pixel the alpha-weighted mean of the pixels that fall in it, computed
    here with NumPy from the decoded file."""
    import numpy
    pixels = numpy.frombuffer(rgba, numpy.uint8).reshape(height, width, 4).astype(numpy.uint64)
    alpha = pixels[:, :, 3:4]
    weighted = numpy.concatenate([pixels[:, :, :3] * alpha, alpha], axis=2)
    columns = [x * width // sent_width for x in range(sent_width)]
    rows = [y * height // sent_height for y in range(sent_height)]
    sums = numpy.add.reduceat(numpy.add.reduceat(weighted, rows, axis=0), columns, axis=1)
    counts = numpy.outer(numpy.diff(rows + [height]), numpy.diff(columns + [width]))
    total = sums[:, :, 3]
    colour = numpy.where(total[:, :, None] > 0,
                         (sums[:, :, :3] + total[:, :, None] // 2) // numpy.maximum(total, 1)[:, :, None],
                         0)
    out = numpy.concatenate([colour, ((total + counts // 2) // counts)[:, :, None]], axis=2)
    return out.astype(numpy.uint8).tobytes()


def opaque_differences(expected, actual):
    """Pixels opaque in `expected` whose bytes differ in `actual` (a canvas
    keeps colour premultiplied, so only opaque pixels come back exact)."""
    assert len(expected) == len(actual), (len(expected), len(actual))
    return sum(1 for at in range(0, len(expected), 4)
               if expected[at + 3] == 255 and expected[at:at + 4] != actual[at:at + 4])


def scratch_folder():
    return tempfile.TemporaryDirectory(prefix="facetta-preview-test-")
