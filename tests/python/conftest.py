"""What the module's tests share: the built tool run as a user runs it, and
image files made at test time by ffmpeg and ImageMagick, read back as arrays
by OpenImageIO's Python bindings or PIL."""

import os
import pathlib
import subprocess

import numpy as np
import OpenImageIO as oiio
import pytest
from PIL import Image

TOOL = os.environ["FACETTA_TOOL"]
SAMPLES = pathlib.Path(os.environ["FACETTA_SAMPLES"])

# An opaque rectangle, a half-transparent disc across its edge and
# transparent margins: pixels the effect changes, leaves and cannot see.
FFMPEG_LAYER = ("testsrc2=size=96x64:duration=1,format=rgba,"
                "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                "a='if(between(X,12,83)*between(Y,10,53),255,if(lt(hypot(X-20,Y-40),14),128,0))'")
MAGICK_LAYER = ["-size", "96x64", "xc:none", "-fill", "rgba(200,80,40,1)",
                "-draw", "rectangle 12,10 83,53", "-fill", "rgba(30,160,90,0.5)",
                "-draw", "circle 20,40 20,54"]


def run_tool(*args):
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)


def render_with_tool(input_path, output_path, *options):
    done = run_tool("render", input_path, output_path, *options)
    assert done.returncode == 0, done.stderr


def make_with_ffmpeg(path, pixel_format, *encoder):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", FFMPEG_LAYER,
                    "-frames:v", "1", "-pix_fmt", pixel_format, *encoder, str(path)], check=True)


def make_frames(folder, count, size="80x48"):
    """`count` frames of ffmpeg's moving test picture in `folder`, in.0001.png on."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={size}:rate=25,format=rgba", "-frames:v", str(count),
                    "-start_number", "1", str(folder / "in.%04d.png")], check=True)


def make_with_magick(*settings_then_output):
    subprocess.run(["convert", *MAGICK_LAYER, *map(str, settings_then_output)], check=True)


def read_with_pil(path):
    return np.asarray(Image.open(path))


def read_with_oiio(path):
    """The file's own type and its own alpha: straight colour is not divided
    nor associated colour multiplied on the way."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    image = oiio.ImageInput.open(str(path), config)
    assert image, oiio.geterror()
    try:
        return image.read_image("unknown")
    finally:
        image.close()


def same_samples(a, b):
    """Equal bit for bit, floats included."""
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.fixture(scope="session")
def effect():
    import facetta
    return facetta.Effect()
