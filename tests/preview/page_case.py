"""What the page tests share: the page opened in headless Chromium, its
canvas's bytes read back, its fields typed into and keys pressed, and
waiting for what the page does in its own time."""

import base64
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from preview_browser import PreviewProcess, start_chromium, stop_chromium, wait_until_idle
from preview_fixtures import TOOL, opaque_differences, rendered_rgba, scratch_folder

READ_CANVAS = """
const canvas = document.getElementById(arguments[0]);
const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let text = '';
for (let at = 0; at < bytes.length; at += 0x8000) {
  text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
}
return btoa(text);
"""


class PageCase(unittest.TestCase):
    """A test of the page: `browser`, `server` (a PreviewProcess) and
    `folder` (where its input lies), from start()."""

    @classmethod
    def start(cls, write_input):
        """`facetta preview IN` in a scratch folder, IN what `write_input`
        wrote there and returned, and Chromium at 1280 x 800."""
        cls.scratch = scratch_folder()
        cls.folder = cls.scratch.name
        cls.server = PreviewProcess(TOOL, [write_input(cls.folder)], cls.folder)
        cls.browser = start_chromium(1280, 800)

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

    def assert_shows_render_of(self, input_name, options, canvas="result", frame=None):
        expected = rendered_rgba(self.folder, input_name, options, frame)
        actual = self.canvas(canvas)
        self.assertGreater(sum(1 for a in expected[3::4] if a == 255), len(expected) // 32)
        self.assertEqual(opaque_differences(expected, actual), 0)

    def press(self, element_id, key, times):
        field = self.field(element_id)
        for _ in range(times):
            field.send_keys(key)
        wait_until_idle(self.browser)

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

    def wait_for_job(self, state, seconds=60):
        deadline = time.monotonic() + seconds
        while self.field("job").get_attribute("data-state") != state:
            self.assertNotEqual(self.field("job").get_attribute("data-state"), "failed",
                                self.field("job").text)
            self.assertLess(time.monotonic(), deadline, self.field("job").text)
            time.sleep(0.05)

    def wait_for_visible(self, element_id, seconds=20):
        deadline = time.monotonic() + seconds
        while not self.field(element_id).is_displayed():
            self.assertLess(time.monotonic(), deadline, element_id + " never showed")
            time.sleep(0.05)

    def press_on_page(self, *keys):
        self.browser.execute_script("document.activeElement.blur(); document.body.focus()")
        ActionChains(self.browser).send_keys(*keys).perform()
        wait_until_idle(self.browser)

    def probed(self):
        probe = self.field("probe")
        return int(probe.get_attribute("data-x")), int(probe.get_attribute("data-y"))

    def saved_preset(self):
        """Save pressed: the download's name and text, caught as the page
        hands them over."""
        return self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            let name = null;
            HTMLAnchorElement.prototype.click = function () { name = this.download; };
            const make = URL.createObjectURL;
            URL.createObjectURL = (blob) => {
              blob.text().then((text) => done([name, text]));
              return make(blob);
            };
            document.getElementById('save-preset').click();""")
