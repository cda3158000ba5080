"""The preview server under clients that send their requests a line or a
byte a second: they hold no request thread past the time a request may
take, one address cannot hold more than its share of connections, and the
page is answered to others all the while."""

import http.client
import os
import socket
import threading
import time
import unittest
from urllib.parse import urlsplit

from preview_browser import PreviewProcess
from preview_fixtures import TOOL, make_layer, scratch_folder

# The server's limits: a request's headers within 5 s of its first byte,
# its body within 10 s of its headers, 12 connections from one address.
HEADERS_SECONDS = 5
BODY_SECONDS = 10
PER_PEER = 12
SLACK = 1.5
# Each trickler's lines, one a second: past both deadlines.
MOST_LINES = BODY_SECONDS + 8


class Trickler(threading.Thread):
    """One connection that sends `first` at once, then one of `lines` a
    second, until the server answers or closes it; `lasted` is how long that
    took from the first byte, `answer` what it sent."""

    def __init__(self, address, first, lines):
        super().__init__(daemon=True)
        self.socket = socket.create_connection(address, timeout=5)
        self.socket.sendall(first)
        self.began = time.monotonic()
        self.lines = lines
        self.lasted, self.answer = None, b""

    def run(self):
        try:
            for line in self.lines[:MOST_LINES]:
                self.socket.settimeout(1)
                try:
                    self.answer = self.socket.recv(4096)
                    break
                except socket.timeout:
                    pass
                self.socket.sendall(line)
        except (ConnectionResetError, BrokenPipeError):
            pass
        self.lasted = time.monotonic() - self.began
        self.socket.close()


class SlowClientsTest(unittest.TestCase):
    def test_trickling_clients_are_cut_off_and_the_page_is_answered_meanwhile(self):
        with scratch_folder() as folder:
            make_layer(os.path.join(folder, "in.png"), 32, 32)
            process = PreviewProcess(TOOL, ["in.png"], folder)
            try:
                self.check_slow_clients(process)
            finally:
                code, err = process.stop()
            self.assertEqual((code, err), (130, "facetta: preview stopped\n"))

    def check_slow_clients(self, process):
        url = urlsplit(process.url)
        address = (url.hostname, url.port)
        host = b"Host: %s:%d\r\n" % (url.hostname.encode(), url.port)
        # Whole headers, then the body a byte a second; first, so that they
        # are among the connections the address may hold.
        body = [Trickler(address, b"POST " + url.path.encode() + b"api/frame HTTP/1.1\r\n" + host
                         + b"Content-Type: application/x-www-form-urlencoded\r\n"
                         b"Content-Length: 100\r\n\r\nt", [b"a"] * 100) for _ in range(2)]
        for trickler in body:
            trickler.start()
        time.sleep(0.5)
        headers = [Trickler(address, b"GET " + url.path.encode() + b" HTTP/1.1\r\n",
                            [b"X-Slow-%d: 1\r\n" % line for line in range(100)])
                   for _ in range(16)]
        for trickler in headers:
            trickler.start()
        time.sleep(1)

        # Another address of this machine gets the page and the session at
        # once, while those connections trickle.
        for round in range(2):
            for path in ("", "api/session"):
                with self.subTest(round=round, path=path):
                    connection = http.client.HTTPConnection(
                        url.hostname, url.port, timeout=HEADERS_SECONDS,
                        source_address=("127.0.0.2", 0))
                    start = time.monotonic()
                    connection.request("GET", url.path + path)
                    response = connection.getresponse()
                    response.read()
                    took = time.monotonic() - start
                    connection.close()
                    self.assertEqual(response.status, 200)
                    self.assertLess(took, 1.0)
            time.sleep(1)

        for trickler in body + headers:
            trickler.join(MOST_LINES + 5)
            self.assertFalse(trickler.is_alive())
        # The address's connections past its share are refused, long before
        # any deadline (on a loaded machine a trickler may connect a moment
        # late); the rest are closed, unanswered, at their deadline.
        refused = [t for t in headers if t.answer[:12] == b"HTTP/1.1 503"]
        self.assertEqual(len(refused), len(body) + len(headers) - PER_PEER,
                         [(t.lasted, t.answer[:12]) for t in body + headers])
        for trickler in refused:
            self.assertLess(trickler.lasted, HEADERS_SECONDS - SLACK, trickler.answer)
        for trickler in headers:
            if trickler not in refused:
                self.assertEqual(trickler.answer, b"")
                self.assertGreater(trickler.lasted, HEADERS_SECONDS - SLACK)
                self.assertLess(trickler.lasted, HEADERS_SECONDS + SLACK)
        for trickler in body:
            self.assertEqual(trickler.answer, b"")
            self.assertGreater(trickler.lasted, BODY_SECONDS - SLACK)
            self.assertLess(trickler.lasted, BODY_SECONDS + SLACK)

        # Their connections gone, the address is served again.
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=HEADERS_SECONDS)
        connection.request("GET", url.path + "api/session")
        self.assertEqual(connection.getresponse().status, 200)
        connection.close()


if __name__ == "__main__":
    unittest.main()
