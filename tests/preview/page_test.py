"""The preview page in a real browser (Debian's Chromium, headless): it
loads, its controls are the plug-in's own, each control puts exactly the
pixels `facetta render` writes on the canvas, the split view and the frame
slider work, and the command it shows writes the same file as its Render
button."""

import base64
import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from preview_browser import PreviewProcess, start_chromium, stop_chromium, wait_until_idle
from preview_fixtures import TOOL, make_sequence, opaque_differences, rendered_rgba, rgba_of, \
    scratch_folder

READ_CANVAS = """
const canvas = document.getElementById(arguments[0]);
const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let text = '';
for (let at = 0; at < bytes.length; at += 0x8000) {
  text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
}
return btoa(text);
"""


def declared_parameters():
    """What the plug-in declares, as `facetta info --json` tells it."""
    info = subprocess.run([TOOL, "info", "--json"], capture_output=True, text=True, check=True)
    return json.loads(info.stdout)["parameters"]


class PreviewPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = scratch_folder()
        cls.folder = cls.scratch.name
        cls.server = PreviewProcess(TOOL, [make_sequence(cls.folder, 90, 60)], cls.folder)
        cls.browser = start_chromium()

    @classmethod
    def tearDownClass(cls):
        stop_chromium(cls.browser)
        # Ctrl-C after all the requests: one line, no sanitizer report, no crash.
        assert cls.server.stop() == (130, "facetta: preview stopped\n")
        cls.scratch.cleanup()

    def open_page(self, settings=""):
        self.browser.get("about:blank")
        self.browser.get(self.server.url + settings)
        wait_until_idle(self.browser)

    def canvas(self, name="result"):
        return base64.b64decode(self.browser.execute_script(READ_CANVAS, name))

    def field(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def type_into(self, element_id, text):
        field = self.field(element_id)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)
        wait_until_idle(self.browser)

    def assert_shows_render_of(self, input_name, options, canvas="result"):
        expected = rendered_rgba(self.folder, input_name, options)
        actual = self.canvas(canvas)
        self.assertGreater(sum(1 for a in expected[3::4] if a == 255), len(expected) // 32)
        self.assertEqual(opaque_differences(expected, actual), 0)

    def test_controls_show_the_plugins_names_defaults_and_ranges(self):
        self.open_page()
        self.assertEqual(self.browser.title, "shot.####.png · Facetta preview")
        declared = declared_parameters()
        self.assertEqual(len(declared), 4)
        labels = [label.text for label in
                  self.browser.find_elements(By.CSS_SELECTOR, "#controls label")]
        self.assertEqual(labels, [parameter["name"] for parameter in declared])
        for parameter in declared:
            with self.subTest(parameter["name"]):
                field = self.field("p-" + parameter["option"].lstrip("-"))
                value = field.get_attribute("value")
                if parameter["type"] == "colour":
                    self.assertEqual(value, parameter["default"]["text"].lstrip("#"))
                    continue
                self.assertEqual(float(value), parameter["default"])
                self.assertEqual((float(field.get_attribute("min")),
                                  float(field.get_attribute("max"))),
                                 (parameter["minimum"], parameter["maximum"]))
        # At the defaults the canvas is the default render.
        self.assert_shows_render_of("shot.0001.png", [])

    def test_each_control_puts_exactly_the_rendered_pixels_on_the_canvas(self):
        cases = [
            ("Edge Thickness by its field", lambda: self.type_into("p-edge-thickness", "0.25"),
             ["--edge-thickness", "0.25"]),
            ("Edge Thickness by its slider",
             lambda: self.press("p-edge-thickness-range", Keys.ARROW_RIGHT, 3),
             ["--edge-thickness", "0.13"]),
            ("Light Angle by its dial", lambda: self.press("p-light-angle-dial", Keys.ARROW_LEFT, 40),
             ["--light-angle", "-100"]),
            ("Light Angle by its field", lambda: self.type_into("p-light-angle", "450"),
             ["--light-angle", "450"]),
            ("Light Color", lambda: self.type_into("p-light-color", "FF8040"),
             ["--light-color", "FF8040"]),
            ("Light Intensity", lambda: self.type_into("p-light-intensity", "0.9"),
             ["--light-intensity", "0.9"]),
        ]
        defaults = rendered_rgba(self.folder, "shot.0001.png", [])
        for name, operate, options in cases:
            with self.subTest(name):
                self.open_page()
                operate()
                self.assertNotEqual(self.canvas(), defaults)
                self.assert_shows_render_of("shot.0001.png", options)
                self.assertIn(" ".join(options), self.field("command").text)

    def press(self, element_id, key, times):
        field = self.field(element_id)
        for _ in range(times):
            field.send_keys(key)
        wait_until_idle(self.browser)

    def test_a_refused_value_is_shown_and_marked(self):
        self.open_page()
        self.type_into("p-light-intensity", "2")
        message = self.field("message").text
        self.assertEqual(message, "--light-intensity 2: outside the valid range 0 to 1")
        self.assertEqual(self.field("p-light-intensity").get_attribute("aria-invalid"), "true")

    def test_split_view_shows_the_original_left_of_the_divider(self):
        self.open_page("#edge-thickness=0.3")
        self.browser.find_element(By.CSS_SELECTOR, "[data-view=split]").click()
        wait_until_idle(self.browser)
        self.assertEqual(opaque_differences(rgba_of(os.path.join(self.folder, "shot.0001.png")),
                                            self.wait_for_canvas("original")), 0)
        divider = self.field("divider")
        clip = self.field("original").value_of_css_property("clip-path")
        self.assertEqual(clip, "inset(0px 50% 0px 0px)")
        for _ in range(10):
            divider.send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(divider.get_attribute("aria-valuenow"), "60")
        self.assertEqual(self.field("original").value_of_css_property("clip-path"),
                         "inset(0px 40% 0px 0px)")
        self.assertIn("split=0.6", self.wait_for_address("split=0.6"))

    def wait_for_canvas(self, name):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pixels = self.canvas(name)
            if any(pixels):
                return pixels
            time.sleep(0.05)
        self.fail("nothing came on the %s canvas" % name)

    def wait_for_address(self, text):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if text in self.browser.current_url:
                return self.browser.current_url
            time.sleep(0.05)
        self.fail("the address never held " + text + ": " + self.browser.current_url)

    def test_frame_slider_steps_through_the_frames_on_disk(self):
        self.open_page("#light-angle=30")
        slider = self.field("frame")
        self.assertEqual((slider.get_attribute("min"), slider.get_attribute("max")), ("0", "2"))
        slider.send_keys(Keys.ARROW_RIGHT)
        wait_until_idle(self.browser)
        self.assertEqual(self.field("frame-number").text, "2")
        self.assert_shows_render_of("shot.0002.png", ["--light-angle", "30"])
        # The settings and the frame survive a reload through the address.
        self.wait_for_address("frame=2")
        self.browser.refresh()
        wait_until_idle(self.browser)
        self.assertEqual(self.field("frame-number").text, "2")
        self.assertEqual(self.field("p-light-angle").get_attribute("value"), "30")
        self.assert_shows_render_of("shot.0002.png", ["--light-angle", "30"])

    def test_reset_brings_back_the_defaults(self):
        self.open_page("#edge-thickness=0.4&light-color=00FF00")
        self.field("reset").click()
        wait_until_idle(self.browser)
        self.assertEqual(float(self.field("p-edge-thickness").get_attribute("value")),
                         declared_parameters()[0]["default"])
        self.assert_shows_render_of("shot.0001.png", [])

    def wait_for_job(self, state, seconds=60):
        deadline = time.monotonic() + seconds
        while self.field("job").get_attribute("data-state") != state:
            self.assertNotEqual(self.field("job").get_attribute("data-state"), "failed",
                                self.field("job").text)
            self.assertLess(time.monotonic(), deadline, self.field("job").text)
            time.sleep(0.05)

    def test_a_render_started_in_another_tab_shows_here_too(self):
        self.open_page()
        self.assertEqual(self.field("job").get_attribute("data-state"), "idle")
        request = urllib.request.Request(self.server.url + "api/render", data=b"", method="POST")
        with urllib.request.urlopen(request, timeout=30) as answer:
            self.assertEqual(answer.status, 202)
        self.wait_for_job("done", seconds=20)
        self.assertEqual(self.field("job").text, "3 frames written to shot.####-facetta.png")

    def test_the_command_shown_writes_the_same_files_as_the_render_button(self):
        self.open_page("#edge-thickness=0.2&light-angle=135&light-color=40C0FF"
                       "&light-intensity=0.7")
        command = self.field("command").text
        self.assertTrue(command.startswith(TOOL + " render 'shot.####.png' "), command)
        subprocess.run(command, shell=True, cwd=self.folder, check=True)
        by_command = os.path.join(self.folder, "by-command")
        os.mkdir(by_command)
        for frame in (1, 2, 3):
            name = "shot.%04d-facetta.png" % frame
            shutil.move(os.path.join(self.folder, name), os.path.join(by_command, name))

        self.field("render").click()
        # The page may show an earlier job's end for a moment; this job's
        # frames are whole once they have their names.
        deadline = time.monotonic() + 60
        while not all(os.path.exists(os.path.join(self.folder, "shot.%04d-facetta.png" % frame))
                      for frame in (1, 2, 3)):
            self.assertLess(time.monotonic(), deadline, self.field("job").text)
            time.sleep(0.05)
        self.wait_for_job("done")
        self.assertEqual(self.field("job").text, "3 frames written to shot.####-facetta.png")
        for frame in (1, 2, 3):
            name = "shot.%04d-facetta.png" % frame
            with self.subTest(frame=frame):
                with open(os.path.join(by_command, name), "rb") as a, \
                        open(os.path.join(self.folder, name), "rb") as b:
                    self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
