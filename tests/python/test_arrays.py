"""Effect.render against the tool: the same pixels as the file `facetta
render` writes, whatever the array's type, channels or layout; the bad
arrays and values a script can pass, refused with a Python exception."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import facetta
from conftest import (SAMPLES, make_with_ffmpeg, make_with_magick, read_with_oiio, read_with_pil,
                      render_with_tool, same_samples)

PARAMETERS = {"light_angle": 135, "light_color": "orange", "edge_thickness": 0.2}
TOOL_OPTIONS = ["--light-angle", "135", "--light-color", "orange", "--edge-thickness", "0.2"]

# A file made by another program, how it is read into an array, and what
# that array is; alpha says how the file holds colour where render's default
# for the type (straight for integers, associated for floats) is not it.
FILES = [
    ("ffmpeg-rgba8", "png", lambda p: make_with_ffmpeg(p, "rgba"), read_with_pil, "uint8", 4, None),
    ("ffmpeg-rgb8", "png", lambda p: make_with_ffmpeg(p, "rgb24"), read_with_pil, "uint8", 3, None),
    ("ffmpeg-rgba16", "png", lambda p: make_with_ffmpeg(p, "rgba64be"), read_with_oiio, "uint16",
     4, None),
    ("ffmpeg-rgb16", "png", lambda p: make_with_ffmpeg(p, "rgb48be"), read_with_oiio, "uint16", 3,
     None),
    ("ffmpeg-half-exr", "exr",
     lambda p: make_with_ffmpeg(p, "gbrapf32le", "-c:v", "exr", "-format", "half"),
     read_with_oiio, "float16", 4, None),
    ("ffmpeg-float-exr", "exr", lambda p: make_with_ffmpeg(p, "gbrapf32le", "-c:v", "exr"),
     read_with_oiio, "float32", 4, None),
    ("ffmpeg-float-exr-rgb", "exr", lambda p: make_with_ffmpeg(p, "gbrpf32le", "-c:v", "exr"),
     read_with_oiio, "float32", 3, None),
    ("magick-rgba8", "png", lambda p: make_with_magick(f"PNG32:{p}"), read_with_pil, "uint8", 4,
     None),
    ("magick-rgb8", "png", lambda p: make_with_magick("-background", "teal", "-flatten",
                                                      f"PNG24:{p}"), read_with_pil, "uint8", 3,
     None),
    ("magick-rgba16", "png", lambda p: make_with_magick("-depth", "16", f"PNG64:{p}"),
     read_with_oiio, "uint16", 4, None),
    ("magick-float-tiff", "tif",
     lambda p: make_with_magick("-define", "quantum:format=floating-point", "-depth", "32",
                                "-compress", "lzw", p),
     read_with_oiio, "float32", 4, "straight"),
]


# ffmpeg's EXR keeps colour above alpha, which the tool clips too.
@pytest.mark.filterwarnings("ignore:the effect clipped")
@pytest.mark.parametrize("name, extension, make, read, dtype, channels, alpha", FILES,
                         ids=[row[0] for row in FILES])
def test_render_equals_the_tools_file(effect, tmp_path, name, extension, make, read, dtype,
                                      channels, alpha):
    source = tmp_path / f"in.{extension}"
    rendered = tmp_path / f"out.{extension}"
    make(source)
    render_with_tool(source, rendered, *TOOL_OPTIONS)
    array = read(source)
    assert (array.dtype, array.shape[2]) == (np.dtype(dtype), channels)
    assert same_samples(effect.render(array, alpha=alpha, **PARAMETERS), read(rendered))


@pytest.mark.parametrize("sample", sorted(p.name for p in SAMPLES.glob("*.png")))
@pytest.mark.parametrize("options, parameters", [([], {}),
                                                 (["--light-angle", "135"], {"light_angle": 135})])
def test_samples_equal_the_tools_files(effect, tmp_path, sample, options, parameters):
    rendered = tmp_path / "out.png"
    render_with_tool(SAMPLES / sample, rendered, *options)
    array = read_with_pil(SAMPLES / sample)
    assert same_samples(effect.render(array, **parameters), read_with_pil(rendered))


def logo_as(dtype):
    """The logo sample in each type, as a file of that type would hold it."""
    logo = read_with_pil(SAMPLES / "logo.png")
    if dtype == "uint8":
        return logo.copy()
    if dtype == "uint16":
        return logo.astype(np.uint16) * 257
    # Float arrays hold associated colour, as EXR does.
    values = logo / 255.0
    values[..., :3] *= values[..., 3:]
    return values.astype(dtype)


# Views a script makes without copying; each must render as its copy does.
LAYOUTS = {
    "fortran": np.asfortranarray,
    "every-second-pixel": lambda a: np.repeat(np.repeat(a, 2, axis=0), 2, axis=1)[::2, ::2],
    "inside-a-larger-array": lambda a: np.pad(a, ((3, 5), (7, 2), (0, 1)))[3:-5, 7:-2, :-1],
    "from-planes": lambda a: np.moveaxis(np.ascontiguousarray(np.moveaxis(a, -1, 0)), 0, -1),
    "upside-down": lambda a: a[::-1],
    "rgb-of-rgba": lambda a: a[..., :3],
}


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "float16", "float32"])
@pytest.mark.parametrize("layout", LAYOUTS, ids=list(LAYOUTS))
def test_any_layout_renders_as_its_copy(effect, dtype, layout):
    view = LAYOUTS[layout](logo_as(dtype))
    expected = effect.render(np.ascontiguousarray(view), **PARAMETERS)
    assert same_samples(effect.render(view, **PARAMETERS), expected)
    # Into a given array of another layout, and into the array itself.
    out = np.asfortranarray(np.zeros_like(expected))
    assert effect.render(view, out=out, **PARAMETERS) is out
    assert same_samples(np.ascontiguousarray(out), expected)
    in_place = view.copy()
    effect.render(in_place, out=in_place, **PARAMETERS)
    assert same_samples(in_place, expected)


@pytest.mark.parametrize("dtype", ["uint16", "float16", "float32"])
def test_alpha_and_unchanged_pixels_keep_their_values(effect, dtype):
    """Full-depth values the 8-bit effect cannot hold survive where it left a
    pixel as it was, and alpha everywhere."""
    rng = np.random.default_rng(7)
    array = rng.integers(1, 65536, size=(40, 60, 4)).astype(np.uint16)
    if dtype != "uint16":
        array = (array / 65535.0).astype(dtype)
        array[..., :3] *= array[..., 3:]  # associated, as float arrays are
    # No bevel: the effect changes nothing.
    assert same_samples(effect.render(array, edge_thickness=0), array)
    lit = effect.render(array)
    assert np.array_equal(lit[..., 3], array[..., 3])
    assert not np.array_equal(lit, array)


def test_colour_above_one_that_the_effect_changes_is_told(effect):
    array = logo_as("float32")
    array[..., :3] *= 4
    with pytest.warns(RuntimeWarning, match=r"clipped to 1\.0 the \d+ pixels it changed"):
        effect.render(array)


def test_threads_render_at_once_with_the_same_bytes(effect):
    arrays = [logo_as(dtype) for dtype in ("uint8", "uint16", "float16", "float32")]
    jobs = [(array, angle) for array in arrays for angle in (0, 45, 135, 270)]
    alone = [effect.render(array, light_angle=angle) for array, angle in jobs]
    with ThreadPoolExecutor(max_workers=8) as threads:
        together = list(threads.map(lambda job: effect.render(job[0], light_angle=job[1],
                                                              threads=2), jobs * 3))
    for index, result in enumerate(together):
        assert same_samples(result, alone[index % len(jobs)])


def test_other_python_threads_run_while_it_renders(effect):
    big = np.repeat(np.repeat(logo_as("float32"), 8, axis=0), 8, axis=1)
    ticks = 0
    rendering = threading.Event()
    stop = threading.Event()

    def tick():
        nonlocal ticks
        rendering.wait()
        while not stop.is_set():
            ticks += 1

    ticker = threading.Thread(target=tick)
    ticker.start()
    rendering.set()
    before = ticks
    effect.render(big, threads=1)
    after = ticks
    stop.set()
    ticker.join()
    # Held through the render, the interpreter's lock would leave the
    # ticker a few switch intervals at most.
    assert after - before > 1000


LOGO = logo_as("uint8")
BAD_CALLS = [
    ("a list", lambda e: e.render(LOGO.tolist()), "is not a NumPy array"),
    ("int32", lambda e: e.render(LOGO.astype(np.int32)), "dtype int32: not a type the effect"),
    ("float64", lambda e: e.render(LOGO.astype(np.float64)), "use uint8, uint16, float16 or"),
    ("grey", lambda e: e.render(LOGO[..., 0]), "of shape (192, 256): not an image"),
    ("two channels", lambda e: e.render(LOGO[..., :2]), "(192, 256, 2): not an image"),
    ("no rows", lambda e: e.render(LOGO[:0]), "array of 256 x 0 pixels: empty"),
    ("too wide", lambda e: e.render(np.zeros((1, 32768, 4), np.uint8)),
     "larger than the effect takes (32767 x 32767)"),
    ("big-endian", lambda e: e.render(logo_as("uint16").astype(">u2")), "byte order"),
    ("read-only out", lambda e: e.render(LOGO, out=np.broadcast_to(LOGO, LOGO.shape)),
     "out: read-only"),
    ("out of another shape", lambda e: e.render(LOGO, out=LOGO[1:].copy()),
     "out of shape (191, 256, 4) and dtype uint8: not the array's, (192, 256, 4) uint8"),
    ("out of another type", lambda e: e.render(LOGO, out=logo_as("uint16")),
     "and dtype uint16: not the array's"),
    ("NaN", lambda e: e.render(LOGO, edge_thickness=float("nan")),
     "edge_thickness=nan: not a number"),
    ("above the range", lambda e: e.render(LOGO, edge_thickness=0.7),
     "edge_thickness=0.7: outside the valid range 0 to 0.5"),
    ("below the range", lambda e: e.render(LOGO, light_intensity=-0.1),
     "light_intensity=-0.1: outside the valid range 0 to 1"),
    ("an angle too large", lambda e: e.render(LOGO, light_angle=40000),
     "light_angle=40000: outside the valid range -32767 to 32767 degrees"),
    ("a number as text", lambda e: e.render(LOGO, edge_thickness="0.1"),
     "edge_thickness='0.1': not a number"),
    ("a bool", lambda e: e.render(LOGO, light_intensity=True), "light_intensity=True: not a"),
    ("no colour name", lambda e: e.render(LOGO, light_color="nope"),
     "light_color='nope': not a colour"),
    ("two components", lambda e: e.render(LOGO, light_color=(1, 2)), "light_color=(1, 2): not a"),
    ("a component too large", lambda e: e.render(LOGO, light_color=(256, 0, 0)),
     "light_color=(256, 0, 0): not a colour"),
    ("threads", lambda e: e.render(LOGO, threads=-1), "threads=-1: not a thread count"),
    ("alpha", lambda e: e.render(LOGO, alpha="premultiplied"),
     "alpha='premultiplied': not an alpha convention"),
    ("working space", lambda e: e.render(LOGO, working_space="rec709"),
     "working_space='rec709': not a working space"),
]


@pytest.mark.parametrize("call, message", [row[1:] for row in BAD_CALLS],
                         ids=[row[0] for row in BAD_CALLS])
def test_bad_calls_raise_usage_errors(effect, call, message):
    with pytest.raises(facetta.UsageError) as raised:
        call(effect)
    assert message in str(raised.value)
    assert raised.value.exit_code == 2
    assert isinstance(raised.value, ValueError)


def test_a_keyword_no_parameter_has_is_a_type_error(effect):
    with pytest.raises(TypeError, match="unexpected keyword argument 'edge'.*edge_thickness"):
        effect.render(LOGO, edge=0.1)


def test_colours_in_every_form_are_the_same_light(effect):
    named = effect.render(LOGO, light_color="orange")
    for same in ("#FFA500", "ffa500", (255, 165, 0), [255, 165, 0], "Orange"):
        assert same_samples(effect.render(LOGO, light_color=same), named)


def test_parameters_are_as_the_tool_shows_them(effect):
    by_keyword = {p.keyword: p for p in effect.parameters}
    assert list(by_keyword) == ["edge_thickness", "light_angle", "light_color", "light_intensity"]
    thickness = by_keyword["edge_thickness"]
    assert (thickness.name, thickness.option, thickness.kind) == ("Edge Thickness",
                                                                  "edge-thickness", "number")
    assert thickness.range == (0.0, 0.5)
    assert by_keyword["light_color"].default == "#FFFFFF"
    # Each default given back is the default itself.
    defaults = {p.keyword: p.default for p in effect.parameters}
    assert same_samples(effect.render(LOGO, **defaults), effect.render(LOGO))
