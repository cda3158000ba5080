"""The page's timeline in a real browser (Debian's Chromium, headless): keys
set and removed at the frame on screen, shown on the parameter's track with
its curve; a frame between keys shows the value `facetta render --dry-run`
plans for it and exactly the pixels `facetta render` writes for that frame
with the same keys; the command line and the address carry the keys, Render
writes the animation the command writes, and a preset keeps the keys both
in the shell and back on the page. Screenshots are kept in
FACETTA_SCREENSHOTS."""

import json
import os
import shlex
import subprocess
import time
import unittest
from urllib.parse import parse_qs, urlsplit

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from page_case import PageCase
from preview_browser import keep_screenshot, wait_until_idle
from preview_fixtures import TOOL, make_layer, planned_values, rendered_rgba

FRAMES = 5
PATTERN = "shot.####.png"


def five_frames(folder):
    """Five frames, so that a frame between two keys is not their middle,
    where a smooth curve and a straight line meet."""
    for frame in range(1, FRAMES + 1):
        make_layer(os.path.join(folder, "shot.%04d.png" % frame), 90, 60, frame)
    return PATTERN


class PreviewTimelineTest(PageCase):
    @classmethod
    def setUpClass(cls):
        cls.start(five_frames)

    def keys_on_track(self, option):
        return [key.get_attribute("data-frame") for key in
                self.browser.find_elements(By.CSS_SELECTOR, "#t-%s .key" % option)]

    def curve_values(self, option):
        """The values the track draws, once the server has sent them."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            drawn = self.browser.find_elements(By.CSS_SELECTOR,
                                               "#t-%s [data-values]" % option)
            if drawn:
                return drawn[0].get_attribute("data-values").split(" ")
            time.sleep(0.05)
        self.fail("no curve drawn for " + option)

    def address_fields(self):
        return parse_qs(urlsplit(self.browser.current_url).fragment)

    def assert_shows_frame(self, frame, options):
        self.assert_shows_render_of(PATTERN, options, frame=frame)

    def test_two_keys_give_the_frame_between_its_value_and_pixels(self):
        # Each kind of key: a value set at frame 1, the kind chosen there,
        # then a value at the last frame makes the second key.
        cases = [
            ("angle, linear", "light-angle", "10", "=", "300"),
            ("angle, hold", "light-angle", "10", "|=", "300"),
            ("angle, smooth", "light-angle", "10", "~=", "300"),
            ("intensity, smooth", "light-intensity", "0.1", "~=", "0.9"),
            ("colour, linear", "light-color", "FF0000", "=", "0000FF"),
        ]
        for name, option, first, curve, last in cases:
            with self.subTest(name):
                self.open_page()
                self.type_into("p-" + option, first)
                self.field("p-%s-key" % option).click()
                wait_until_idle(self.browser)
                self.assertEqual(self.field("p-%s-key" % option).get_attribute("aria-pressed"),
                                 "true")
                Select(self.field("p-%s-curve" % option)).select_by_value(curve)
                wait_until_idle(self.browser)
                self.press_on_page(Keys.END)
                # A value set once a parameter has keys is its key at the frame.
                self.type_into("p-" + option, last)
                self.assertEqual(self.keys_on_track(option), ["1", str(FRAMES)])
                # The new key goes on as the key before it does.
                keys = "1%s%s;%d%s%s" % (curve, first, FRAMES, curve, last)
                options = ["--" + option, keys]
                self.press_on_page(Keys.HOME)
                self.press_on_page(Keys.ARROW_RIGHT)
                self.assertEqual(self.field("frame-number").text, "2")
                planned = planned_values(self.folder, PATTERN, options)
                shown = self.field("p-" + option).get_attribute("value")
                if option == "light-color":
                    self.assertEqual("#" + shown, planned[2][option])
                else:
                    self.assertEqual(float(shown), planned[2][option])
                self.assert_shows_frame(2, options)
                # The curve is drawn from the values each frame renders with.
                drawn = self.curve_values(option)
                expected = [planned[frame][option] for frame in range(1, FRAMES + 1)]
                if option == "light-color":
                    self.assertEqual(drawn, expected)
                else:
                    self.assertEqual([float(value) for value in drawn], expected)
                # The command line and the address carry the keys.
                self.assertIn("--%s %s" % (option, shlex.quote(keys)), self.field("command").text)
                self.wait_for_address("frame=2")
                self.assertEqual(self.address_fields()[option], [keys])
        keep_screenshot(self.browser, "timeline-colour-keys")

    def test_keys_are_set_and_removed_at_the_frame_on_screen(self):
        self.open_page("#light-angle=1%3D0%3B5%3D200&frame=3")
        options = ["--light-angle", "1=0;5=200"]
        self.assertEqual(self.keys_on_track("light-angle"), ["1", "5"])
        self.assertEqual(self.field("p-light-angle").get_attribute("value"), "100")
        before = self.canvas()
        steps = [
            # A key between keys takes the value shown there: the same pixels.
            ("set at 3", None, ["1", "3", "5"], "1=0;3=100;5=200"),
            ("removed at 3", None, ["1", "5"], "1=0;5=200"),
            ("removed at 5", Keys.END, ["1"], "1=0"),
            # The last key gone, its value stays as the constant.
            ("removed at 1", Keys.HOME, [], "0"),
        ]
        for name, key, on_track, text in steps:
            with self.subTest(name):
                if key:
                    self.press_on_page(key)
                self.field("p-light-angle-key").click()
                wait_until_idle(self.browser)
                self.assertEqual(self.keys_on_track("light-angle"), on_track)
                self.assertEqual(self.field("p-light-angle-key").get_attribute("aria-pressed"),
                                 "true" if self.field("frame-number").text in on_track
                                 else "false")
                self.assertIn("--light-angle " + shlex.quote(text), self.field("command").text)
                if name == "set at 3":
                    self.assertEqual(self.canvas(), before)
                    keep_screenshot(self.browser, "timeline-three-keys")
        self.assert_shows_frame(1, ["--light-angle", "0"])
        # A key on the track takes the page to its frame.
        self.open_page("#light-angle=1%3D0%3B4%3D200")
        self.browser.find_element(By.CSS_SELECTOR, "#t-light-angle .key[data-frame='4']").click()
        wait_until_idle(self.browser)
        self.assertEqual(self.field("frame-number").text, "4")
        self.assert_shows_frame(4, options[:1] + ["1=0;4=200"])

    def test_render_writes_the_animation_the_command_line_writes(self):
        keys = ["--light-angle", "1=-60;5~=300", "--light-intensity", "1|=0.2;3=0.9"]
        self.open_page("#light-angle=1%3D-60%3B5~%3D300&light-intensity=1|%3D0.2%3B3%3D0.9")
        command = self.field("command").text
        for option, text in zip(keys[::2], keys[1::2]):
            self.assertIn("%s %s" % (option, shlex.quote(text)), command)
        outputs = [os.path.join(self.folder, "shot-facetta.%04d.png" % frame)
                   for frame in range(1, FRAMES + 1)]
        typed = os.path.join(self.folder, "typed.####.png")
        subprocess.run([TOOL, "render", PATTERN, typed, *keys], cwd=self.folder, check=True)
        by_keys = []
        for frame in range(1, FRAMES + 1):
            with open(typed.replace("####", "%04d" % frame), "rb") as written:
                by_keys.append(written.read())
        self.assertEqual(len(set(by_keys)), FRAMES)
        self.field("render").click()
        deadline = time.monotonic() + 60
        while self.field("job").text != "%d frames written to shot-facetta.####.png" % FRAMES:
            self.assertLess(time.monotonic(), deadline, self.field("job").text)
            time.sleep(0.05)
        by_page = []
        for path in outputs:
            with open(path, "rb") as rendered:
                by_page.append(rendered.read())
            os.remove(path)
        self.assertEqual(by_page, by_keys)
        # The command shown writes the same files.
        subprocess.run(command, shell=True, cwd=self.folder, check=True)
        for path, expected in zip(outputs, by_keys):
            with self.subTest(path=path):
                with open(path, "rb") as rendered:
                    self.assertEqual(rendered.read(), expected)
                os.remove(path)

    def test_a_preset_keeps_the_keys_in_the_shell_and_on_the_page(self):
        keys = {"light-angle": "1=-60;5~=300", "light-color": "2|=orange;4=#102030"}
        self.open_page("#light-angle=1%3D-60%3B5~%3D300&light-color=2|%3Dorange%3B4%3D%23102030")
        name, text = self.saved_preset()
        preset = os.path.join(self.folder, name)
        with open(preset, "w") as saved:
            saved.write(text)
        parameters = json.loads(text)["parameters"]
        self.assertEqual({option: parameters[option] for option in keys}, keys)
        typed = [word for option, value in keys.items() for word in ("--" + option, value)]
        for frame in (1, 3, 5):
            with self.subTest(frame=frame):
                self.assertEqual(
                    rendered_rgba(self.folder, PATTERN, ["--preset", preset], frame),
                    rendered_rgba(self.folder, PATTERN, typed, frame))
        self.field("reset").click()
        wait_until_idle(self.browser)
        self.assertEqual(self.keys_on_track("light-angle"), [])
        self.field("load-preset").send_keys(preset)
        wait_until_idle(self.browser)
        self.assertEqual(self.keys_on_track("light-angle"), ["1", "5"])
        self.assertEqual(self.keys_on_track("light-color"), ["2", "4"])
        self.press_on_page(Keys.ARROW_RIGHT)
        self.press_on_page(Keys.ARROW_RIGHT)
        self.assert_shows_frame(3, typed)


if __name__ == "__main__":
    unittest.main()
