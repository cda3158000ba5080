"""Ctrl-C during render_sequence, as a user presses it: SIGINT to a Python
process whose script renders a sequence stops the run as it stops the
tool, and the module renders again afterwards."""

import json
import os
import signal
import subprocess
import sys

from PIL import Image

from conftest import make_frames

FRAMES = 60

SCRIPT = """
import json, sys
import facetta

def progress(ended, frames):
    print("ended", ended, flush=True)

try:
    facetta.render_sequence(sys.argv[1], sys.argv[2], threads=1, progress=progress)
    result = {"interrupted": False}
except facetta.Interrupted as stopped:
    result = {"interrupted": True, "exit_code": stopped.exit_code, "message": str(stopped),
              "keyboard_interrupt": isinstance(stopped, KeyboardInterrupt)}
# A stopped run leaves the module able to render.
facetta.render_file(sys.argv[3], sys.argv[4])
print(json.dumps(result), flush=True)
"""


def test_ctrl_c_stops_a_sequence_as_it_stops_the_tool(tmp_path):
    make_frames(tmp_path, FRAMES, "1280x720")
    outputs = tmp_path / "out"
    outputs.mkdir()
    child = subprocess.Popen(
        [sys.executable, "-c", SCRIPT, tmp_path / "in.####.png", outputs / "out.####.png",
         tmp_path / "in.0001.png", tmp_path / "after.png"], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline().startswith("ended")
    child.send_signal(signal.SIGINT)
    lines = child.stdout.read().splitlines()
    assert child.wait(timeout=120) == 0
    result = json.loads(lines[-1])
    written = sorted(os.listdir(outputs))
    assert result == {
        "interrupted": True, "exit_code": 130, "keyboard_interrupt": True,
        "message": f"interrupted by SIGINT with {len(written)} of {FRAMES} frames written, each "
                   "of them complete"}
    assert 1 <= len(written) < FRAMES
    # Only finished frames, each whole; no temporary file left.
    assert all(name.startswith("out.") and name.endswith(".png") and len(name) == 12
               for name in written)
    for name in written:
        Image.open(outputs / name).load()
    assert (tmp_path / "after.png").exists()
