#!/usr/bin/env python3
"""Animated PNGs for the codec's tests, written and composited by PIL.

  apng_fixtures.py write CASE OUT.png   writes one of CASES below
  apng_fixtures.py frames IN.png OUT    every frame of IN as PIL composites
      it, without an image outside the animation: OUT.raw holds their samples one after another in IN's mode, and
      OUT.txt "FRAMES PLAYS" then each frame's duration in milliseconds.
"""
import sys

from PIL import Image


def pattern(mode, width, height, seed):
    """Samples that differ from pixel to pixel; alpha is 0 or 255 only, where
    every way of blending over agrees."""
    image = Image.new(mode, (width, height))
    bands = len(image.getbands())
    pixels = []
    for y in range(height):
        for x in range(width):
            value = [(x * 37 + y * 11 + seed * 53 + band * 71) % 256 for band in range(bands)]
            if mode in ("RGBA", "LA"):
                value[-1] = 0 if (x * 3 + y + seed) % 5 == 0 else 255
            pixels.append(tuple(value) if bands > 1 else value[0])
    image.putdata(pixels)
    return image


def frames_of(mode, width, height, count):
    """A base image, then each frame the one before with a patch of its own
    pasted at an offset that moves, so that PIL writes partial rectangles."""
    frames = [pattern(mode, width, height, 0)]
    for k in range(1, count):
        frame = frames[-1].copy()
        patch = pattern(mode, 3 + k, 2 + k, k)
        frame.paste(patch, ((k * 3) % (width - patch.width), (k * 2) % (height - patch.height)))
        frames.append(frame)
    return frames


# mode, width, height, disposal and blend per frame, durations (ms), loop,
# whether the first image is a default image outside the animation.
CASES = {
    "rgba-ops": ("RGBA", 20, 14, [0, 2, 1, 0, 2, 0], [0, 1, 0, 1, 1, 0],
                 [100, 40, 250, 60, 80, 30], 3, False),
    "rgba-previous-first": ("RGBA", 12, 10, [2, 2, 0], [1, 1, 1], [50, 50, 50], 0, False),
    "la-ops": ("LA", 11, 9, [1, 0, 2, 0], [1, 1, 0, 1], [20, 30, 40, 50], 1, False),
    "rgb": ("RGB", 13, 8, [0, 1, 0], [1, 0, 1], [70, 80, 90], 0, False),
    "grey": ("L", 10, 10, [0, 2, 0], [0, 0, 1], [10, 20, 30], 5, False),
    "rgba-default-image": ("RGBA", 16, 12, [0, 1, 0, 0], [0, 1, 1, 0], [100, 100, 200, 300], 0,
                           True),
}


def write(case, path):
    mode, width, height, disposal, blend, durations, loop, default = CASES[case]
    frames = frames_of(mode, width, height, len(durations))
    frames[0].save(path, format="PNG", save_all=True, append_images=frames[1:],
                   duration=durations, loop=loop, disposal=disposal, blend=blend,
                   default_image=default)


def dump(path, out):
    image = Image.open(path)
    # PIL counts an IDAT image outside the animation as its frame 0.
    first = 1 if getattr(image, "default_image", False) else 0
    count = getattr(image, "n_frames", 1) - first
    durations = []
    with open(out + ".raw", "wb") as raw:
        for frame in range(first, first + count):
            image.seek(frame)
            raw.write(image.convert(image.mode).tobytes())
            durations.append(int(round(image.info.get("duration", 0))))
    with open(out + ".txt", "w") as text:
        text.write(f"{count} {image.info.get('loop', 1)}\n")
        text.write("".join(f"{d}\n" for d in durations))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        dump(sys.argv[2], sys.argv[3])
