"""The preview server at the HTTP level, as a page elsewhere or a careless
script would meet it: what it refuses (403), what it calls a bad request
(400, one line, and it keeps running), several tabs at once, how it refuses
to start, and Ctrl-C."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import threading
import time
import unittest
from urllib.parse import parse_qsl, urlencode, urlsplit

from preview_browser import PreviewProcess
from preview_fixtures import TOOL, make_layer, make_sequence, opaque_differences, planned_values, \
    rendered_rgba, rgba_of, scaled_rgba, scratch_folder

FORM = {"Content-Type": "application/x-www-form-urlencoded"}


class Server:
    def __init__(self, process):
        self.process = process
        address = urlsplit(process.url)
        self.host, self.port, self.root = address.hostname, address.port, address.path

    def request(self, method, path, body=None, headers=None, host=None):
        """Status and body; `host` replaces the Host header (None: the bound
        address as a browser sends it, "": none at all)."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        host = "%s:%d" % (self.host, self.port) if host is None else host
        if host:
            connection.putheader("Host", host)
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        answer = (response.status, response.read())
        self.headers = dict(response.getheaders())
        connection.close()
        return answer

    def frame(self, fields):
        return self.request("POST", self.root + "api/frame", fields, FORM)

    def finished_job(self, seconds=60):
        """The Render job's status once it is no longer running (or the
        time is up)."""
        deadline = time.monotonic() + seconds
        while True:
            job = json.loads(self.request("GET", self.root + "api/render")[1])
            if job["state"] != "running" or time.monotonic() > deadline:
                return job
            time.sleep(0.05)


class PreviewRequestsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = scratch_folder()
        cls.folder = cls.scratch.name
        pattern = make_sequence(cls.folder, 48, 32)
        cls.sequence = Server(PreviewProcess(TOOL, [pattern], cls.folder))

    @classmethod
    def tearDownClass(cls):
        # Ctrl-C after all the requests: one line, no sanitizer report, no crash.
        assert cls.sequence.process.stop() == (130, "facetta: preview stopped\n")
        cls.scratch.cleanup()

    def test_requests_without_the_token_or_from_a_foreign_host_are_refused(self):
        server = self.sequence
        session = server.root + "api/session"
        cases = [
            ("no token", "/", None, 403),
            ("a wrong token", "/0123456789abcdef0123456789abcdef/api/session", None, 403),
            ("the token cut short", server.root[:-2] + "/api/session", None, 403),
            ("a foreign host", session, "attacker.example:%d" % server.port, 403),
            ("a foreign name for this machine", session, "facetta.localtest.me:%d" % server.port,
             403),
            ("another port", session, "127.0.0.1:%d" % (server.port + 1), 403),
            ("no Host header", session, "", 403),
            ("the bound address", session, None, 200),
            ("localhost", session, "localhost:%d" % server.port, 200),
        ]
        for name, path, host, status in cases:
            with self.subTest(name):
                got, body = server.request("GET", path, host=host)
                self.assertEqual(got, status, body)
                if status == 403:
                    self.assertEqual(body.decode().count("\n"), 1, body)

    def test_bad_requests_get_400_with_a_one_line_reason_and_the_server_goes_on(self):
        server = self.sequence
        root = server.root
        cases = [
            ("unknown parameter", "POST", "api/frame", "tab=t&seq=1&frame=1&gloss=2",
             "unknown field 'gloss'"),
            ("value above the range", "POST", "api/frame", "tab=t&seq=1&frame=1&edge-thickness=0.7",
             "--edge-thickness 0.7: outside the valid range 0 to 0.5"),
            ("value below the range", "POST", "api/frame",
             "tab=t&seq=1&frame=1&light-intensity=-0.1", "outside the valid range"),
            ("not a number", "POST", "api/frame", "tab=t&seq=1&frame=1&light-angle=left",
             "not a number"),
            ("not a colour", "POST", "api/frame", "tab=t&seq=1&frame=1&light-color=GG0000",
             "not a colour"),
            ("frame not in the sequence", "POST", "api/frame", "tab=t&seq=1&frame=9",
             "frame 9: not a frame of shot.####.png"),
            ("frame not a number", "POST", "api/frame", "tab=t&seq=1&frame=..%2Fetc",
             "not a frame of"),
            ("frame missing", "POST", "api/frame", "tab=t&seq=1", "frame: missing"),
            ("original of no such frame", "GET", "api/original?frame=0", None, "frame 0"),
            ("tab missing", "POST", "api/frame", "seq=1&frame=1", "tab: missing"),
            ("sequence zero", "POST", "api/frame", "tab=t&seq=0&frame=1", "seq:"),
            ("broken escape", "POST", "api/frame", "tab=t&seq=1&frame=1&%zz=1", "malformed"),
            ("field twice", "POST", "api/frame", "tab=t&seq=1&seq=2&frame=1", "comes twice"),
            ("a field without a name", "POST", "api/render", "=1", "malformed"),
            ("fields on a GET", "GET", "api/session?debug=1", None, "unknown field 'debug'"),
            ("render out of range", "POST", "api/render", "light-intensity=3",
             "outside the valid range"),
            ("a key out of range", "POST", "api/frame",
             "tab=t&seq=1&frame=1&light-intensity=1%3D0.5%3B3%3D2",
             "--light-intensity 1=0.5;3=2: key 3=2: outside the valid range 0 to 1"),
            ("keys out of order", "POST", "api/values", "light-angle=3%3D0%3B1%3D5",
             "key 1=5: comes after frame 3"),
            ("a key of no value", "POST", "api/render", "light-angle=1%3Dleft", "key 1=left:"),
        ]
        for name, method, path, body, reason in cases:
            with self.subTest(name):
                status, answer = server.request(method, root + path, body,
                                                FORM if body is not None else None)
                self.assertEqual(status, 400, answer[:200])
                text = answer.decode()
                self.assertIn(reason, text)
                self.assertEqual(text.count("\n"), 1, text)
        # Bodies the page never sends: not a form, and far too large.
        status, answer = server.request("POST", root + "api/frame", "{}",
                                        {"Content-Type": "application/json"})
        self.assertEqual((status, answer.count(b"\n")), (400, 1), answer)
        status, answer = server.request("POST", root + "api/frame",
                                        "tab=t&seq=1&frame=1&pad=" + "x" * 100000, FORM)
        self.assertEqual(status, 400, answer)
        self.assertIn(b"larger than", answer)
        self.assertEqual(server.request("GET", root + "api/session")[0], 200)

    def test_tabs_render_side_by_side_and_each_gets_its_newest_frame(self):
        server = self.sequence
        expected = rendered_rgba(self.folder, "shot.0002.png", ["--edge-thickness", "0.3"])
        results = {}

        def tab(name):
            answers = []
            for sequence in range(1, 9):
                thickness = "0.3" if sequence == 8 else "0.0%d" % sequence
                answers.append(server.frame("tab=%s&seq=%d&frame=2&edge-thickness=%s"
                                            % (name, sequence, thickness)))
            results[name] = answers

        threads = [threading.Thread(target=tab, args=("tab%d" % i,)) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, answers in results.items():
            with self.subTest(name):
                self.assertTrue(all(status in (200, 204) for status, _ in answers), answers)
                status, pixels = answers[-1]
                self.assertEqual(status, 200)
                self.assertEqual(opaque_differences(expected, pixels), 0)

    def test_keys_give_each_frame_the_values_and_pixels_render_gives_it(self):
        server = self.sequence
        options = ["--light-angle", "1=-60;3~=300", "--light-color", "1|=orange;2=#102030",
                   "--edge-thickness", "0.2"]
        fields = urlencode(dict(zip([option[2:] for option in options[::2]], options[1::2])))
        planned = planned_values(self.folder, "shot.####.png", options)
        status, answer = server.request("POST", server.root + "api/values", fields, FORM)
        self.assertEqual(status, 200, answer)
        self.assertEqual(json.loads(answer),
                         {"frames": [1, 2, 3], "values": [planned[frame] for frame in (1, 2, 3)]})
        for frame in (1, 2, 3):
            with self.subTest(frame=frame):
                status, pixels = server.frame("tab=keys&seq=%d&frame=%d&%s" % (frame, frame, fields))
                self.assertEqual(status, 200)
                self.assertEqual(pixels,
                                 rendered_rgba(self.folder, "shot.####.png", options, frame))
                sent = dict(parse_qsl(server.headers["X-Facetta-Values"]))
                self.assertEqual(set(sent), set(planned[frame]))
                for option, value in planned[frame].items():
                    self.assertEqual("#" + sent[option] if isinstance(value, str)
                                     else float(sent[option]), value, option)

    def test_a_frame_comes_with_its_opaque_box_band_and_colours_as_read(self):
        # make_layer's box of a 48 x 32 frame: columns 8 to 40, rows 6 to 26;
        # its shorter side as the effect measures it, 26 - 6 = 20 pixels.
        server = self.sequence
        cases = [
            ("a name", "edge-thickness=0.25&light-color=orange", "light-color=FFA500", 5),
            ("#RGB", "edge-thickness=0.5&light-color=%23f80", "light-color=FF8800", 10),
            ("no band", "edge-thickness=0&light-color=20,40,60", "light-color=14283C", 0),
        ]
        for sequence, (name, fields, colors, band) in enumerate(cases, 1):
            with self.subTest(name):
                status, _ = server.frame("tab=box&seq=%d&frame=1&%s" % (sequence, fields))
                self.assertEqual(status, 200)
                self.assertEqual(server.headers["X-Facetta-Box"], "8,6,40,26")
                self.assertAlmostEqual(float(server.headers["X-Facetta-Band"]), band, places=3)
                self.assertEqual(server.headers["X-Facetta-Colors"], colors)

    def test_a_frame_is_sent_scaled_to_fit_and_a_pixel_whole(self):
        server = self.sequence
        original = rgba_of(os.path.join(self.folder, "shot.0003.png"))
        rendered = rendered_rgba(self.folder, "shot.0003.png", ["--light-angle", "100"])
        cases = [
            ("larger than the view", "fit=24x32", (24, 16)),
            ("the view's shape taller", "fit=100x8", (12, 8)),
            ("smaller than the view", "fit=100x100", (48, 32)),
        ]
        for sequence, (name, fit, (width, height)) in enumerate(cases, 1):
            with self.subTest(name):
                status, pixels = server.frame("tab=fit&seq=%d&frame=3&light-angle=100&%s"
                                              % (sequence, fit))
                self.assertEqual(status, 200)
                self.assertEqual((server.headers["X-Facetta-Width"],
                                  server.headers["X-Facetta-Height"],
                                  server.headers["X-Facetta-Frame-Width"]),
                                 (str(width), str(height), "48"))
                # A frame that fits comes as it is, transparent pixels' colour and all.
                whole = (width, height) == (48, 32)
                self.assertEqual(pixels, rendered if whole else
                                 scaled_rgba(rendered, 48, 32, width, height))
                status, pixels = server.request("GET", server.root + "api/original?frame=3&" + fit)
                self.assertEqual(pixels, original if whole else
                                 scaled_rgba(original, 48, 32, width, height))
        for x, y in [(0, 0), (9, 7), (47, 31)]:
            with self.subTest(x=x, y=y):
                status, answer = server.request(
                    "POST", server.root + "api/pixel",
                    "frame=3&x=%d&y=%d&light-angle=100" % (x, y), FORM)
                self.assertEqual(status, 200, answer)
                at = (y * 48 + x) * 4
                self.assertEqual(json.loads(answer), {"x": x, "y": y,
                                                      "before": list(original[at:at + 4]),
                                                      "after": list(rendered[at:at + 4])})
        refusals = [
            ("api/frame", "tab=t&seq=1&frame=1&fit=0x10", "fit 0x10: not WIDTHxHEIGHT"),
            ("api/frame", "tab=t&seq=1&frame=1&fit=wide", "fit wide:"),
            ("api/pixel", "frame=1&x=48&y=0", "x 48: not a pixel of the frame (0 to 47)"),
            ("api/pixel", "frame=1&x=0", "y: missing"),
        ]
        for path, body, reason in refusals:
            with self.subTest(body):
                status, answer = server.request("POST", server.root + path, body, FORM)
                self.assertEqual(status, 400)
                self.assertIn(reason, answer.decode())


class RenderJobTest(unittest.TestCase):
    def test_render_asks_before_writing_over_outputs_that_exist(self):
        with scratch_folder() as folder:
            make_sequence(folder, 16, 16)
            server = Server(PreviewProcess(TOOL, ["shot.####.png"], folder))
            render = server.root + "api/render"
            outputs = [os.path.join(folder, "shot-facetta.%04d.png" % f) for f in (1, 2, 3)]
            try:
                self.assertEqual(server.request("POST", render, "", FORM)[0], 202)
                self.assertEqual(server.finished_job()["state"], "done")
                os.remove(outputs[0])
                written = {path: os.stat(path).st_mtime_ns for path in outputs[1:]}
                cases = [
                    ("asked first", "", 412, {"existing": 2, "total": 3,
                                              "first": "shot-facetta.0002.png",
                                              "output": "shot-facetta.####.png"}),
                    ("an answer other than yes", "overwrite=1", 400, None),
                ]
                for name, body, status, answer in cases:
                    with self.subTest(name):
                        got, text = server.request("POST", render, body, FORM)
                        self.assertEqual(got, status, text)
                        if answer:
                            self.assertEqual(json.loads(text), answer)
                        self.assertFalse(os.path.exists(outputs[0]))
                        self.assertEqual({p: os.stat(p).st_mtime_ns for p in outputs[1:]}, written)
                self.assertEqual(server.request("POST", render, "overwrite=yes", FORM)[0], 202)
                self.assertEqual(server.finished_job()["message"],
                                 "3 frames written to shot-facetta.####.png")
                self.assertTrue(all(os.path.exists(path) for path in outputs))
            finally:
                self.assertEqual(server.process.stop(), (130, "facetta: preview stopped\n"))

    def test_a_cancelled_render_keeps_only_whole_frames_and_says_how_many(self):
        with scratch_folder() as folder:
            make_layer(os.path.join(folder, "first.png"), 32, 32)
            # Enough frames on one thread that the job is still running when
            # the cancel arrives.
            frames = 400
            for frame in range(1, frames + 1):
                shutil.copy(os.path.join(folder, "first.png"),
                            os.path.join(folder, "long.%04d.png" % frame))
            server = Server(PreviewProcess(TOOL, ["long.####.png", "--threads", "1"], folder))
            try:
                self.assertEqual(server.request("POST", server.root + "api/render", "", FORM)[0],
                                 202)
                status, answer = server.request("POST", server.root + "api/render", "", FORM)
                self.assertEqual((status, answer), (409, b"a render is already running\n"))
                self.assertEqual(
                    server.request("POST", server.root + "api/render/cancel", "", FORM)[0], 202)
                job = server.finished_job()
                self.assertEqual(job["state"], "cancelled", job)
                written = sorted(name for name in os.listdir(folder) if "-facetta" in name)
                self.assertEqual(len(written), job["done"])
                self.assertLess(job["done"], frames)
                self.assertEqual(job["message"], "cancelled with %d of %d frames written, each of "
                                 "them complete" % (job["done"], frames))
                for name in written:
                    self.assertEqual(len(rgba_of(os.path.join(folder, name))), 32 * 32 * 4)
                self.assertEqual(
                    server.request("POST", server.root + "api/render/cancel", "", FORM)[0], 409)
            finally:
                self.assertEqual(server.process.stop(), (130, "facetta: preview stopped\n"))

    def test_file_names_of_any_bytes_reach_the_page_as_json(self):
        # The page shows the input, the output, the render line and the
        # job's message as the server sends them.
        escaped = "it's \"odd\" \\ \t\x01\x7f \u00e9\u20ac.png"
        cases = [
            ("quotes, controls and UTF-8", escaped, escaped),
            ("bytes that are not UTF-8", os.fsdecode(b"bad \xff\xfe.png"), "bad \ufffd\ufffd.png"),
        ]
        for name, file_name, shown in cases:
            with self.subTest(name), scratch_folder() as folder:
                make_layer(os.path.join(folder, file_name), 16, 16)
                server = Server(PreviewProcess(TOOL, [file_name, "--output", "o-" + file_name],
                                               folder))
                try:
                    status, answer = server.request("GET", server.root + "api/session")
                    self.assertEqual(status, 200, answer)
                    session = json.loads(answer)
                    self.assertEqual((session["input"], session["output"]), (shown, "o-" + shown))
                    self.assertIn(" '" + shown.replace("'", "'\\''") + "' ",
                                  session["commandPrefix"])
                    status, _ = server.request("POST", server.root + "api/render", "", FORM)
                    self.assertEqual(status, 202)
                    self.assertEqual(server.finished_job()["message"],
                                     "1 frame written to o-" + shown)
                    self.assertTrue(os.path.exists(os.path.join(folder, "o-" + file_name)))
                finally:
                    self.assertEqual(server.process.stop(), (130, "facetta: preview stopped\n"))


class PreviewStartTest(unittest.TestCase):
    def test_refusals_at_start_are_one_line_with_the_exit_code(self):
        with scratch_folder() as folder:
            make_layer(os.path.join(folder, "in.png"), 16, 16)
            taken = socket.socket()
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = str(taken.getsockname()[1])
            cases = [
                ("missing input", ["missing.png"], 3, "missing.png: no such file"),
                ("pattern without frames", ["none.####.png"], 3, "no frames found"),
                ("every address", ["in.png", "--bind", "0.0.0.0"], 2, "--bind 0.0.0.0"),
                ("not an address", ["in.png", "--bind", "my-laptop"], 2, "not an IP address"),
                ("port taken", ["in.png", "--port", port], 2, "--port " + port),
                ("port out of range", ["in.png", "--port", "70000"], 2, "70000"),
                ("output is the input", ["in.png", "--output", "in.png"], 4, "same file"),
                ("output of no format", ["in.png", "--output", "in.xyz"], 4, "'.xyz'"),
                ("output folder missing", ["in.png", "--output", "no/out.png"], 4,
                 "does not exist"),
            ]
            for name, arguments, code, message in cases:
                with self.subTest(name):
                    run = subprocess.run([TOOL, "preview", *arguments], cwd=folder,
                                         capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, code, run.stderr)
                    lines = run.stderr.splitlines()
                    self.assertEqual(len(lines), 1, run.stderr)
                    self.assertTrue(lines[0].startswith("facetta: "), lines[0])
                    self.assertIn(message, lines[0])
            taken.close()

    def test_the_default_output_keeps_the_frame_number_last(self):
        cases = [
            ("a file", "logo.png", "logo-facetta.png"),
            ("a pattern", "shot.####.png", "shot-facetta.####.png"),
            ("a printf pattern", "shot_%04d.png", "shot-facetta_%04d.png"),
            ("a pattern of @", "shot@@@.png", "shot-facetta@@@.png"),
            ("only a number", "####.png", "facetta.####.png"),
            ("in a folder", "plates/a.b.####.exr", "plates/a.b-facetta.####.exr"),
        ]
        for name, given, output in cases:
            with self.subTest(name), scratch_folder() as folder:
                os.mkdir(os.path.join(folder, "plates"))
                first = given.replace("####", "0001").replace("@@@", "001").replace(
                    "%04d", "0001")
                make_layer(os.path.join(folder, first), 16, 16)
                process = PreviewProcess(TOOL, [given], folder)
                try:
                    session = json.loads(Server(process).request(
                        "GET", urlsplit(process.url).path + "api/session")[1])
                    self.assertEqual(session["output"], output)
                finally:
                    self.assertEqual(process.stop()[0], 130)

    def test_ctrl_c_ends_it_with_130_and_one_line(self):
        with scratch_folder() as folder:
            make_layer(os.path.join(folder, "in.png"), 16, 16)
            process = PreviewProcess(TOOL, ["in.png"], folder)
            self.assertIn("in-facetta.png", process.printed + process.process.stdout.readline())
            code, err = process.stop()
            self.assertEqual(code, 130)
            self.assertEqual(err, "facetta: preview stopped\n")

    def test_open_hands_the_address_with_its_token_to_the_desktop(self):
        with scratch_folder() as folder:
            make_layer(os.path.join(folder, "in.png"), 16, 16)
            # An xdg-open of the test's own, first on the path, that notes
            # what it was given as a desktop would open it.
            opener = os.path.join(folder, "xdg-open")
            opened = os.path.join(folder, "opened.txt")
            with open(opener, "w") as script:
                script.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s.part"\nmv "%s.part" "%s"\n'
                             % (opened, opened, opened))
            os.chmod(opener, 0o755)
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
            process = PreviewProcess(TOOL, ["in.png", "--open"], folder, env=env)
            try:
                deadline = time.monotonic() + 20
                while not os.path.exists(opened) and time.monotonic() < deadline:
                    time.sleep(0.05)
                with open(opened) as given:
                    self.assertEqual(given.read(), process.url + "\n")
                status, _ = Server(process).request("GET", urlsplit(process.url).path)
                self.assertEqual(status, 200)
            finally:
                code, err = process.stop()
            self.assertEqual(code, 130, err)


if __name__ == "__main__":
    unittest.main()
