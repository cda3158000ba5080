"""The preview page in a real browser (Debian's Chromium, headless): it
loads, its controls are the plug-in's own, each control puts exactly the
pixels `facetta render` writes on the canvas, a refused value never comes
into effect, a frame that fails shows why in its place, the split view, zoom,
probe, channels and frames work by pointer and by keyboard, the layout fits a
wide and a phone's screen, presets render from the shell as on the page, and
the command it shows writes the same file as its Render button, which asks
before writing over files. Screenshots are kept in FACETTA_SCREENSHOTS."""

import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from preview_browser import PreviewProcess, keep_screenshot, set_viewport, wait_until_idle
from preview_fixtures import TOOL, make_layer, make_sequence, opaque_differences, rendered_rgba, \
    rgba_of, scaled_rgba, scratch_folder
from page_case import PageCase


def declared_parameters():
    """What the plug-in declares, as `facetta info --json` tells it."""
    info = subprocess.run([TOOL, "info", "--json"], capture_output=True, text=True, check=True)
    return json.loads(info.stdout)["parameters"]


class PreviewPageTest(PageCase):
    @classmethod
    def setUpClass(cls):
        cls.start(lambda folder: make_sequence(folder, 90, 60))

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

    def test_a_refused_value_is_marked_and_never_comes_into_effect(self):
        self.open_page()
        defaults = self.canvas()
        self.type_into("p-light-intensity", "2")
        message = self.field("message").text
        self.assertEqual(message, "--light-intensity 2: outside the valid range 0 to 1")
        self.assertEqual(self.field("p-light-intensity").get_attribute("aria-invalid"), "true")
        # The last good value stays in effect: on the canvas, in the command
        # line and in the address.
        self.assertEqual(self.canvas(), defaults)
        self.assertIn("--light-intensity 0.4", self.field("command").text)
        keep_screenshot(self.browser, "refused-value")
        self.type_into("p-light-angle", "30")
        self.assert_shows_render_of("shot.0001.png", ["--light-angle", "30"])
        command = self.field("command").text
        self.assertIn("--light-angle 30 --light-color FFFFFF --light-intensity 0.4", command)
        self.assertIn("light-intensity=0.4", self.wait_for_address("light-angle=30"))
        self.assertEqual(self.field("p-light-intensity").get_attribute("aria-invalid"), "true")
        # Put right, the mark goes.
        self.type_into("p-light-intensity", "0.9")
        self.assertIsNone(self.field("p-light-intensity").get_attribute("aria-invalid"))
        self.assertEqual(self.field("message").text, "")
        self.assertIn("--light-intensity 0.9", self.field("command").text)
        # A refused value in the address: the rest of it comes into effect.
        self.open_page("#light-intensity=2&light-angle=30")
        self.assertEqual(self.field("p-light-intensity").get_attribute("aria-invalid"), "true")
        self.assert_shows_render_of("shot.0001.png", ["--light-angle", "30"])
        self.assertIn("--light-angle 30 --light-color FFFFFF --light-intensity 0.4",
                      self.field("command").text)

    def test_split_view_shows_the_original_left_of_the_divider(self):
        self.open_page("#edge-thickness=0.3")
        self.browser.find_element(By.CSS_SELECTOR, "[data-view=split]").click()
        wait_until_idle(self.browser)
        self.assertEqual(opaque_differences(rgba_of(os.path.join(self.folder, "shot.0001.png")),
                                            self.wait_for_canvas("original")), 0)
        divider = self.field("divider")
        # The original is cut where the divider crosses the frame, which
        # fills the window's height at fit: 45 of its 90 columns at 50 %.
        self.assertEqual(self.field("original").value_of_css_property("clip-path"),
                         "inset(0px 45px 0px 0px)")
        for _ in range(10):
            divider.send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(divider.get_attribute("aria-valuenow"), "60")
        cut = self.browser.execute_script("""
            const stage = document.getElementById('stage').getBoundingClientRect();
            const line = document.getElementById('divider').getBoundingClientRect();
            return (line.left + line.width / 2 - stage.left) * 90 / stage.width;""")
        clip = self.field("original").value_of_css_property("clip-path")
        self.assertAlmostEqual(float(clip.split()[1].rstrip("px")), 90 - cut, delta=0.05)
        self.assertIn("split=0.6", self.wait_for_address("split=0.6"))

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

    def test_a_render_started_in_another_tab_shows_here_too(self):
        self.open_page()
        self.assertEqual(self.field("job").get_attribute("data-state"), "idle")
        request = urllib.request.Request(self.server.url + "api/render", data=b"overwrite=yes",
                                         method="POST")
        with urllib.request.urlopen(request, timeout=30) as answer:
            self.assertEqual(answer.status, 202)
        self.wait_for_job("done", seconds=20)
        self.assertEqual(self.field("job").text, "3 frames written to shot-facetta.####.png")

    def test_the_command_shown_writes_the_same_files_as_the_render_button(self):
        self.open_page("#edge-thickness=0.2&light-angle=135&light-color=40C0FF"
                       "&light-intensity=0.7")
        command = self.field("command").text
        self.assertTrue(command.startswith(TOOL + " render 'shot.####.png' "), command)
        subprocess.run(command, shell=True, cwd=self.folder, check=True)
        outputs = [os.path.join(self.folder, "shot-facetta.%04d.png" % f) for f in (1, 2, 3)]
        by_command = []
        for path in outputs:
            with open(path, "rb") as written:
                by_command.append(written.read())
            with open(path, "wb") as stale:
                stale.write(b"stale")

        # The files there are written over only when the person says so.
        self.field("render").click()
        self.wait_for_visible("confirm")
        self.assertEqual(self.field("confirm-text").text,
                         "All 3 outputs of shot-facetta.####.png exist already "
                         "(shot-facetta.0001.png, …). Write over them?")
        self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"),
                         "confirm-cancel")
        keep_screenshot(self.browser, "overwrite-prompt")
        self.field("confirm-cancel").click()
        self.assertEqual(self.field("job").text, "Nothing written.")
        time.sleep(0.3)
        for path in outputs:
            with open(path, "rb") as kept:
                self.assertEqual(kept.read(), b"stale")

        self.field("render").click()
        self.wait_for_visible("confirm")
        self.field("confirm-overwrite").click()
        deadline = time.monotonic() + 60
        while self.field("job").text != "3 frames written to shot-facetta.####.png":
            self.assertLess(time.monotonic(), deadline, self.field("job").text)
            time.sleep(0.05)
        for path, expected in zip(outputs, by_command):
            with self.subTest(path=path):
                with open(path, "rb") as rendered:
                    self.assertEqual(rendered.read(), expected)

    def test_a_frame_that_fails_shows_why_in_its_place(self):
        with scratch_folder() as folder:
            make_sequence(folder, 90, 60)
            server = PreviewProcess(TOOL, ["shot.####.png"], folder)
            try:
                # After the start: a frame cut short on disk, and one deleted.
                with open(os.path.join(folder, "shot.0002.png"), "r+b") as cut:
                    cut.truncate(200)
                os.remove(os.path.join(folder, "shot.0003.png"))
                self.browser.get(server.url)
                wait_until_idle(self.browser)
                cases = [
                    ("cut short", Keys.ARROW_RIGHT, "2", "shot.0002.png"),
                    ("deleted", Keys.END, "3", "shot.0003.png"),
                ]
                for name, key, frame, file_name in cases:
                    with self.subTest(name):
                        self.press_on_page(key)
                        self.assertEqual(self.field("frame-number").text, frame)
                        self.assertTrue(self.field("error-card").is_displayed())
                        self.assertEqual(self.field("error-title").text,
                                         "Frame " + frame + " cannot be shown")
                        self.assertIn(file_name, self.field("error-reason").text)
                        # No other frame's pixels show in its place.
                        self.assertFalse(self.field("result").is_displayed())
                        keep_screenshot(self.browser, "failed-frame-" + name.replace(" ", "-"))
                self.press_on_page(Keys.HOME)
                self.assertFalse(self.field("error-card").is_displayed())
                self.assertTrue(self.field("result").is_displayed())
                self.assertEqual(opaque_differences(rendered_rgba(folder, "shot.0001.png", []),
                                                    self.canvas()), 0)
            finally:
                server.stop()

    def test_keys_step_through_frames_and_reach_every_control(self):
        self.open_page("#light-angle=45")
        cases = [
            (Keys.ARROW_RIGHT, "2"), (Keys.ARROW_RIGHT, "3"), (Keys.ARROW_RIGHT, "3"),
            (Keys.HOME, "1"), (Keys.ARROW_LEFT, "1"), (Keys.END, "3"), (Keys.ARROW_LEFT, "2"),
        ]
        for key, frame in cases:
            with self.subTest(key=key, frame=frame):
                self.press_on_page(key)
                self.assertEqual(self.field("frame-number").text, frame)
                self.assert_shows_render_of("shot.%04d.png" % int(frame), ["--light-angle", "45"])
        # Tab reaches every control, each showing where the focus is.
        self.browser.execute_script("document.activeElement.blur()")
        reached = []
        for _ in range(80):
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
            active = self.browser.switch_to.active_element
            name = active.get_attribute("id") or active.get_attribute("data-view")
            if active.tag_name == "body" or name in reached:
                continue
            reached.append(name)
            # The file field is hidden behind its label, which shows the focus.
            shows = active if name != "load-preset" else active.find_element(By.XPATH, "..")
            self.assertNotEqual(shows.value_of_css_property("outline-style"), "none", name)
        for name in ["result", "split", "zoom", "zoom-in", "channels", "background", "overlay",
                     "viewer", "first-frame", "play", "frame", "loop", "rate",
                     "p-edge-thickness-range", "p-edge-thickness", "p-edge-thickness-reset",
                     "p-light-angle-dial", "p-light-color-picker", "p-light-color", "reset",
                     "preset-name", "save-preset", "load-preset", "command", "copy", "render"]:
            self.assertIn(name, reached)

    def test_the_layout_fits_a_wide_screen_and_a_phone(self):
        for width, height in [(1280, 800), (390, 844)]:
            with self.subTest(width=width):
                set_viewport(self.browser, width, height)
                try:
                    self.open_page("#view=split")
                    widths = self.browser.execute_script(
                        "return [document.documentElement.scrollWidth, window.innerWidth]")
                    self.assertEqual(widths, [width, width])
                    # Every control lies within the screen's width.
                    outside = self.browser.execute_script("""
                        return [...document.querySelectorAll(
                            'button, select, input, [role=slider], code, canvas')]
                          .filter((e) => e.getClientRects().length &&
                                         !e.classList.contains('visually-hidden') &&
                                         !e.closest('.stage'))
                          .filter((e) => { const r = e.getBoundingClientRect();
                                           return r.left < 0 || r.right > arguments[0] + 0.5; })
                          .map((e) => e.id || e.textContent);""", width)
                    self.assertEqual(outside, [])
                    self.assertLessEqual(self.field("viewer").rect["width"], width)
                    keep_screenshot(self.browser, "layout-%d" % width)
                finally:
                    self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_probe_zoom_and_channels_show_the_frames_own_pixels(self):
        self.open_page("#edge-thickness=0.3&light-angle=20")
        original = rgba_of(os.path.join(self.folder, "shot.0001.png"))
        rendered = rendered_rgba(self.folder, "shot.0001.png",
                                 ["--edge-thickness", "0.3", "--light-angle", "20"])
        self.wait_for_canvas("original")
        self.press_on_page("1")
        # 100 % opens centred.
        viewer, stage = self.field("viewer").rect, self.field("stage").rect
        self.assertEqual((stage["width"], stage["height"]), (90, 60))
        self.assertAlmostEqual(stage["x"] + 45, viewer["x"] + viewer["width"] / 2, delta=1)
        self.assertAlmostEqual(stage["y"] + 30, viewer["y"] + viewer["height"] / 2, delta=1)
        # The probe under the pointer: a pixel of the band, before and after.
        ActionChains(self.browser).move_to_element_with_offset(
            self.field("viewer"), -27, -16).perform()
        x, y = self.probed()
        at = (y * 90 + x) * 4
        self.assertEqual(self.field("probe").text, "x %d, y %d · before %s · after %s" % (
            x, y, " ".join(map(str, original[at:at + 4])), " ".join(map(str, rendered[at:at + 4]))))
        self.assertNotEqual(original[at:at + 4], rendered[at:at + 4])
        # The wheel zooms in around the pointer: the same pixel stays under it.
        self.browser.execute_script("""
            const r = arguments[0].getBoundingClientRect();
            arguments[0].dispatchEvent(new WheelEvent('wheel', {deltaY: -300, bubbles: true,
                cancelable: true, clientX: r.left + r.width / 2 - 27, clientY: r.top + r.height / 2 - 16}));
            arguments[0].dispatchEvent(new PointerEvent('pointermove', {bubbles: true,
                clientX: r.left + r.width / 2 - 27, clientY: r.top + r.height / 2 - 16}));
            """, self.field("viewer"))
        self.assertEqual(self.probed(), (x, y))
        self.assertGreater(int(self.field("zoom").get_attribute("value")), 100)
        # The divider stays in the window at any zoom.
        self.browser.find_element(By.CSS_SELECTOR, "[data-view=split]").click()
        divider = self.field("divider").rect
        self.assertAlmostEqual(divider["x"] + divider["width"] / 2,
                               viewer["x"] + viewer["width"] / 2, delta=1)
        keep_screenshot(self.browser, "zoomed-split")
        self.browser.find_element(By.CSS_SELECTOR, "[data-view=result]").click()
        channels = {"rgb": lambda p: p[:3] + b"\xff", "r": lambda p: p[0:1] * 3 + b"\xff",
                    "g": lambda p: p[1:2] * 3 + b"\xff", "b": lambda p: p[2:3] * 3 + b"\xff",
                    "a": lambda p: p[3:4] * 3 + b"\xff"}
        for channel, shown in channels.items():
            with self.subTest(channel=channel):
                self.browser.execute_script(
                    "const s = document.getElementById('channels'); s.value = arguments[0];"
                    "s.dispatchEvent(new Event('change'));", channel)
                expected = b"".join(shown(rendered[at:at + 4]) for at in range(0, len(rendered), 4))
                self.assertEqual(self.canvas(), expected)

    def test_at_fit_a_large_frame_comes_scaled_and_the_probe_reads_it_whole(self):
        with scratch_folder() as folder:
            make_layer(os.path.join(folder, "plate.png"), 1600, 1000)
            server = PreviewProcess(TOOL, ["plate.png"], folder)
            try:
                self.browser.get(server.url + "#light-angle=135&edge-thickness=0.2")
                wait_until_idle(self.browser)
                options = ["--light-angle", "135", "--edge-thickness", "0.2"]
                rendered = rendered_rgba(folder, "plate.png", options)
                width, height = self.browser.execute_script(
                    "const c = document.getElementById('result'); return [c.width, c.height]")
                viewer = self.field("viewer").rect
                # Sent at the view's size, not the frame's.
                self.assertLess(width, 1600)
                self.assertTrue(width == round(viewer["width"]) or height == round(viewer["height"]),
                                (width, height, viewer))
                self.assertEqual(opaque_differences(scaled_rgba(rendered, 1600, 1000, width, height),
                                                    self.canvas()), 0)
                # The probe reads the frame's own pixel, not the scaled one.
                ActionChains(self.browser).move_to_element_with_offset(
                    self.field("viewer"), -int(viewer["width"] * 0.3), 0).perform()
                deadline = time.monotonic() + 10
                while not self.field("probe").text and time.monotonic() < deadline:
                    time.sleep(0.05)
                x, y = self.probed()
                at = (y * 1600 + x) * 4
                self.assertTrue(self.field("probe").text.endswith(
                    "· after " + " ".join(map(str, rendered[at:at + 4]))), self.field("probe").text)
                # At 100 % the whole frame comes, exactly as rendered.
                self.press_on_page("1")
                self.assertEqual(self.browser.execute_script(
                    "return document.getElementById('result').width"), 1600)
                self.assertEqual(opaque_differences(rendered, self.canvas()), 0)
            finally:
                server.stop()

    def test_undo_redo_and_resetting_one_parameter(self):
        self.open_page()
        self.type_into("p-edge-thickness", "0.25")
        time.sleep(0.8)  # a change of its own, not merged with the next
        self.type_into("p-light-angle", "30")
        steps = [
            ("undo", "undo", ["--edge-thickness", "0.25"]),
            ("redo", "redo", ["--edge-thickness", "0.25", "--light-angle", "30"]),
            ("reset the angle alone", "p-light-angle-reset", ["--edge-thickness", "0.25"]),
            ("undo the reset", "undo", ["--edge-thickness", "0.25", "--light-angle", "30"]),
        ]
        for name, button, options in steps:
            with self.subTest(name):
                self.field(button).click()
                wait_until_idle(self.browser)
                self.assert_shows_render_of("shot.0001.png", options)
                self.assertTrue(self.field("command").text.startswith(
                    TOOL + " render 'shot.####.png' 'shot-facetta.####.png'"))
                for option, value in zip(options[::2], options[1::2]):
                    self.assertIn(option + " " + value, self.field("command").text)

    def test_a_saved_preset_renders_the_same_from_the_shell_and_loads_back(self):
        self.open_page("#edge-thickness=0.35&light-angle=-120&light-color=%23f80"
                       "&light-intensity=0.8")
        self.field("preset-name").clear()
        self.field("preset-name").send_keys("hot edge")
        name, text = self.saved_preset()
        self.assertEqual(name, "hot-edge.json")
        preset = os.path.join(self.folder, name)
        with open(preset, "w") as saved:
            saved.write(text)
        self.assertEqual(json.loads(text)["preset"], "hot edge")
        by_preset = rendered_rgba(self.folder, "shot.0001.png", ["--preset", preset])
        self.assertEqual(by_preset, rendered_rgba(
            self.folder, "shot.0001.png", ["--edge-thickness", "0.35", "--light-angle", "-120",
                                           "--light-color", "#f80", "--light-intensity", "0.8"]))
        # The swatch shows the short colour as the render read it.
        self.assertEqual(self.field("p-light-color-picker").get_attribute("value"), "#ff8800")
        self.field("reset").click()
        wait_until_idle(self.browser)
        self.field("load-preset").send_keys(preset)
        wait_until_idle(self.browser)
        self.assertEqual(self.field("p-light-angle").get_attribute("value"), "-120")
        self.assert_shows_render_of("shot.0001.png", ["--preset", preset])

    def test_the_page_says_when_the_server_is_gone_and_comes_back(self):
        self.open_page()
        self.browser.execute_cdp_cmd("Network.enable", {})
        conditions = {"latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}
        try:
            self.browser.execute_cdp_cmd("Network.emulateNetworkConditions",
                                         dict(conditions, offline=True))
            self.type_into("p-light-angle", "75")
            self.wait_for_visible("offline")
            keep_screenshot(self.browser, "server-gone")
        finally:
            self.browser.execute_cdp_cmd("Network.emulateNetworkConditions",
                                         dict(conditions, offline=False))
        deadline = time.monotonic() + 20
        while self.field("offline").is_displayed():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        wait_until_idle(self.browser)
        self.assert_shows_render_of("shot.0001.png", ["--light-angle", "75"])
        self.browser.execute_cdp_cmd("Network.disable", {})

    def test_play_loops_through_the_frames_at_its_rate(self):
        self.open_page("#light-angle=10")
        # Slow enough that each frame is seen from here.
        self.type_into("rate", "8")
        self.field("play").click()
        seen = []
        deadline = time.monotonic() + 20
        while len(seen) < 5 and time.monotonic() < deadline:
            frame = self.field("frame-number").text
            if not seen or seen[-1] != frame:
                seen.append(frame)
            time.sleep(0.005)
        self.field("play").click()
        # Each frame in turn, round to the first again.
        self.assertEqual(seen[:5], ["1", "2", "3", "1", "2"][:len(seen)], seen)
        self.assertEqual(len(seen), 5, seen)
        wait_until_idle(self.browser)
        frame = self.field("frame-number").text
        self.assert_shows_render_of("shot.%04d.png" % int(frame), ["--light-angle", "10"])


if __name__ == "__main__":
    unittest.main()
