"""render_file and render_sequence against `facetta render`: the same bytes
in the same files, the same refusals with the same exit codes and lines, and
the progress a script is told."""

import os

import pytest

import facetta
from conftest import (SAMPLES, make_frames, make_with_ffmpeg, make_with_magick, run_tool,
                      render_with_tool)

LOGO = SAMPLES / "logo.png"

# What a script passes, what the tool is given for the same render.
RENDERS = [
    ("defaults", lambda p: p.write_bytes(LOGO.read_bytes()), "png", "png", {}, []),
    ("parameters and compression", lambda p: p.write_bytes(LOGO.read_bytes()), "png", "png",
     {"light_angle": 135, "light_color": (10, 200, 30), "compression": 9},
     ["--light-angle", "135", "--light-color", "10,200,30", "--compression", "9"]),
    ("16-bit into an 8-bit TIFF", lambda p: make_with_ffmpeg(p, "rgba64be"), "png", "tif",
     {"data_format": "uint8", "edge_thickness": 0.3}, ["-d", "uint8", "--edge-thickness", "0.3"]),
    ("half EXR, linear", lambda p: make_with_ffmpeg(p, "gbrapf32le", "-c:v", "exr", "-format",
                                                    "half"),
     "exr", "exr", {"working_space": "linear"}, ["--working-space", "linear"]),
    ("RGB into JPEG", lambda p: make_with_magick("-background", "teal", "-flatten", f"PNG24:{p}"),
     "png", "jpg", {"quality": 80, "light_intensity": 0.9},
     ["--quality", "80", "--light-intensity", "0.9"]),
]


@pytest.mark.parametrize("make, extension, output_extension, keywords, options",
                         [row[1:] for row in RENDERS], ids=[row[0] for row in RENDERS])
def test_render_file_writes_the_tools_bytes(tmp_path, make, extension, output_extension,
                                            keywords, options):
    source = tmp_path / f"in.{extension}"
    make(source)
    render_with_tool(source, tmp_path / f"tool.{output_extension}", *options)
    facetta.render_file(source, tmp_path / f"module.{output_extension}", **keywords)
    assert ((tmp_path / f"module.{output_extension}").read_bytes() ==
            (tmp_path / f"tool.{output_extension}").read_bytes())


def test_render_file_takes_names_as_files(tmp_path):
    source = tmp_path / "shot#1.png"
    source.write_bytes(LOGO.read_bytes())
    render_with_tool(source, tmp_path / "tool%d.png", "--no-pattern")
    facetta.render_file(str(source), str(tmp_path / "module%d.png"))
    assert (tmp_path / "module%d.png").read_bytes() == (tmp_path / "tool%d.png").read_bytes()


# Each failure as the tool meets it: the class raised for its exit code.
# Each row makes its case in a folder: (input, output, options, keywords).
FAILURES = [
    ("missing input", lambda d: (d / "missing.png", d / "out.png", [], {}), facetta.InputError),
    ("corrupt input", lambda d: (cut(d / "cut.png"), d / "out.png", [], {}), facetta.InputError),
    ("missing folder", lambda d: (LOGO, d / "none" / "out.png", [], {}), facetta.OutputError),
    ("unknown extension", lambda d: (LOGO, d / "out.nope", [], {}), facetta.OutputError),
    ("output is the input", lambda d: (copy(d / "same.png"), d / "same.png", [], {}),
     facetta.OutputError),
    ("a plug-in that does not load",
     lambda d: (LOGO, d / "out.png", ["--plugin", not_a_plugin(d)], {"plugin": not_a_plugin(d)}),
     facetta.PluginError),
]


def cut(path):
    path.write_bytes(LOGO.read_bytes()[:2000])
    return path


def copy(path):
    path.write_bytes(LOGO.read_bytes())
    return path


def not_a_plugin(folder):
    path = folder / "Facetta.so"
    path.write_text("not a shared library\n")
    return str(path)


@pytest.mark.parametrize("case, error", [row[1:] for row in FAILURES],
                         ids=[row[0] for row in FAILURES])
def test_failures_raise_the_tools_code_and_line(tmp_path, case, error):
    source, output, options, keywords = case(tmp_path)
    tool = run_tool("render", source, output, *options)
    with pytest.raises(error) as raised:
        facetta.render_file(source, output, **keywords)
    assert raised.value.exit_code == tool.returncode
    assert "facetta: " + str(raised.value) + "\n" == tool.stderr
    # Nothing half-written is left behind.
    assert not output.exists() or output.read_bytes() == LOGO.read_bytes()


def test_an_effect_of_a_plugin_that_does_not_load_is_a_plugin_error(tmp_path):
    with pytest.raises(facetta.PluginError):
        facetta.Effect(plugin=not_a_plugin(tmp_path))


def test_render_sequence_writes_the_tools_files_and_tells_each_frame(tmp_path):
    make_frames(tmp_path, 6)
    render_with_tool(tmp_path / "in.####.png", tmp_path / "tool.####.png", "--frames", "2-6",
                     "--light-angle", "30")
    told = []
    facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "module.%04d.png", frames="2-6",
                            light_angle=30, progress=lambda ended, frames: told.append(
                                (ended, frames)))
    for frame in range(2, 7):
        assert ((tmp_path / f"module.{frame:04}.png").read_bytes() ==
                (tmp_path / f"tool.{frame:04}.png").read_bytes())
    assert not (tmp_path / "module.0001.png").exists()
    assert told == [(ended, 5) for ended in range(1, 6)]


def test_keys_animate_a_sequence_as_the_tools_options_do(tmp_path):
    make_frames(tmp_path, 5)
    keys = {"light_angle": "1=-60;5=300", "light_color": "1=white;3|=red;5=blue",
            "light_intensity": "1~=0.2;3~=0.9;5=0.4"}
    options = [text for keyword, value in keys.items()
               for text in ("--" + keyword.replace("_", "-"), value)]
    render_with_tool(tmp_path / "in.####.png", tmp_path / "tool.####.png", *options)
    facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "module.####.png", **keys)
    for frame in range(1, 6):
        assert ((tmp_path / f"module.{frame:04}.png").read_bytes() ==
                (tmp_path / f"tool.{frame:04}.png").read_bytes())


def test_skip_existing_leaves_complete_frames(tmp_path):
    make_frames(tmp_path, 3)
    facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "out.####.png")
    kept = tmp_path / "out.0002.png"
    os.utime(kept, (1, 1))
    (tmp_path / "out.0003.png").write_bytes(b"cut short")
    facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "out.####.png",
                            skip_existing=True)
    assert kept.stat().st_mtime == 1
    render_with_tool(tmp_path / "in.0003.png", tmp_path / "tool.png")
    assert (tmp_path / "out.0003.png").read_bytes() == (tmp_path / "tool.png").read_bytes()


# A sequence the tool refuses before it writes a frame: what is done to
# its three frames, the options, the same as keywords, the class raised.
SEQUENCE_REFUSALS = [
    ("missing frame", lambda d: (d / "in.0002.png").unlink(), ["--frames", "1-3"],
     {"frames": "1-3"}, facetta.InputError),
    ("key out of range", lambda d: None, ["--light-angle", "1=-60;3=40000"],
     {"light_angle": "1=-60;3=40000"}, facetta.UsageError),
]


@pytest.mark.parametrize("change, options, keywords, error", [row[1:] for row in SEQUENCE_REFUSALS],
                         ids=[row[0] for row in SEQUENCE_REFUSALS])
def test_sequence_refusals_are_the_tools(tmp_path, change, options, keywords, error):
    make_frames(tmp_path, 3)
    change(tmp_path)
    tool = run_tool("render", tmp_path / "in.####.png", tmp_path / "out.####.png", *options)
    with pytest.raises(error) as raised:
        facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "out.####.png", **keywords)
    assert (raised.value.exit_code, "facetta: " + str(raised.value) + "\n") == (tool.returncode,
                                                                                tool.stderr)
    assert not list(tmp_path.glob("out*"))


def test_an_exception_of_the_callback_stops_the_run(tmp_path):
    make_frames(tmp_path, 12)

    def progress(ended, frames):
        raise LookupError("enough")

    with pytest.raises(LookupError, match="enough"):
        facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "out.####.png",
                                progress=progress, threads=1)
    written = sorted(p.name for p in tmp_path.glob("out*"))
    assert 1 <= len(written) < 12
    # Each frame written is whole: the tool finds it complete.
    redo = run_tool("render", tmp_path / "in.####.png", tmp_path / "out.####.png",
                    "--skip-existing", "-v", "--threads", "1")
    assert redo.stdout.count("skipped, already complete") == len(written)


BAD_CALLS = [
    ("data format", {"data_format": "int8"}, "data_format='int8': not a data type; use one of"),
    ("working space", {"working_space": 1}, "working_space=1: not a working space"),
    ("compression", {"compression": 10}, "compression=10: not a compression level; use 0 to 9"),
    ("quality", {"quality": 0}, "quality=0: not a quality; use 1 to 100"),
    ("parameter", {"light_intensity": 2}, "light_intensity=2: outside the valid range 0 to 1"),
    ("frames", {"frames": "1-"}, "--frames 1-: not a frame range"),
    ("memory", {"memory": "4Q"}, "--memory 4Q: not a size"),
]


@pytest.mark.parametrize("keywords, message", [row[1:] for row in BAD_CALLS],
                         ids=[row[0] for row in BAD_CALLS])
def test_bad_keywords_raise_usage_errors(tmp_path, keywords, message):
    make_frames(tmp_path, 1)
    with pytest.raises(facetta.UsageError) as raised:
        facetta.render_sequence(tmp_path / "in.####.png", tmp_path / "out.####.png", **keywords)
    assert message in str(raised.value)
    assert not list(tmp_path.glob("out*"))
