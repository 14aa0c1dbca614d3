#!/usr/bin/python3
"""The whole road in a real browser: with the extension installed and the
helper registered, a page served on 127.0.0.1 is handed off by pressing the
toolbar button: to a converter listening on the hand-off socket (a recording
receiver), again after the browser stopped the extension's background, and,
with no converter listening, by starting the converter (a recording
stand-in) with -c -a. The button is greyed on pages that cannot be sent, and
an address too long to fetch is refused on the button, never cut.

usage: browser_handoff_test.py chromium|firefox HELPER_PROGRAM EXTENSION_FOLDER
(KEEP=1 keeps the work folder.)
"""
import functools
import http.server
import os
import pathlib
import shutil
import socketserver
import sys
import tempfile
import threading
import unittest

from browser_session import BrowserError, wait_until
from chromium_driver import Chromium
from firefox_driver import Firefox

BROWSERS = {"chromium": Chromium, "firefox": Firefox}
BROWSER, HELPER, EXTENSION, WORK = None, None, None, None

# The browser's own new tab page.
NEW_TAB = {"chromium": "chrome://newtab/", "firefox": "about:newtab"}
# The longest address handed off: what the converter's fetch carries in its
# request line "GET <address> HTTP/1.1" of at most 4999 bytes.
LONGEST = 4999 - len("GET ") - len(" HTTP/1.1")
SEND = "Send to Quon Converter"
NOT_SENDABLE = "This page cannot be sent to Quon Converter"
TOO_LONG = f"This page cannot be sent to Quon Converter: its address is longer than {LONGEST} bytes"

STAND_IN = """#!/bin/sh
printf '%s\\n' "$@" > "$0.args.tmp" && mv "$0.args.tmp" "$0.args"
"""
PAGE = '<!doctype html><title>Hand-off</title><p>A page</p><h2 id="part2">Part 2</h2>\n'


class Receiver(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    """A converter on the hand-off socket that records each line and takes it."""
    daemon_threads = True

    def __init__(self, path):
        self.lines = []
        self.path = path
        receiver = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                receiver.lines.append(self.rfile.readline().decode().rstrip("\n"))
                self.wfile.write(b"OK\n")
        super().__init__(str(path), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def stop(self):
        self.shutdown()
        self.server_close()
        self.path.unlink()


class Site(http.server.ThreadingHTTPServer):
    def __init__(self, folder):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        super().__init__(("127.0.0.1", 0), functools.partial(Quiet, directory=str(folder)))
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.root = f"http://127.0.0.1:{self.server_address[1]}/"

    def stop(self):
        self.shutdown()
        self.server_close()


class BrowserHandOff(unittest.TestCase):
    def setUp(self):
        # Short: the socket's path must fit a socket address.
        self.work = pathlib.Path(tempfile.mkdtemp(dir=WORK, prefix=""))
        run = self.work / "run"
        (run / "quonconverter").mkdir(parents=True, mode=0o700)
        (self.work / "home").mkdir()
        self.converter = self.work / "quonconverter"
        self.converter.write_text(STAND_IN)
        self.converter.chmod(0o755)
        self.arguments = self.work / "quonconverter.args"
        os.environ.update(HOME=str(self.work / "home"), XDG_RUNTIME_DIR=str(run),
                          QUON_CONVERTER_PROGRAM=str(self.converter))
        os.environ.pop("XDG_CONFIG_HOME", None)
        self.receiver = Receiver(run / "quonconverter" / "handoff")
        self.addCleanup(lambda: self.receiver.path.exists() and self.receiver.stop())
        (self.work / "site").mkdir()
        (self.work / "site" / "page.html").write_text(PAGE)
        self.site = Site(self.work / "site")
        self.addCleanup(self.site.stop)
        self.browser = BROWSERS[BROWSER](self.work, HELPER, EXTENSION)
        self.addCleanup(self.browser.close)

    def received(self, count):
        return wait_until(lambda: len(self.receiver.lines) >= count and self.receiver.lines,
                          10, f"the receiver got {self.receiver.lines}, not {count} lines")

    def button_shows(self, enabled, title, badge=""):
        expected = {"enabled": enabled, "title": title, "badge": badge}
        seen = []

        def shows():
            seen[:] = [self.browser.button()]
            return seen[0] == expected
        try:
            wait_until(shows, 10, "")
        except BrowserError:
            raise BrowserError(f"the button shows {seen}, not {expected}") from None

    def test_the_button_is_greyed_where_the_page_cannot_be_sent(self):
        for url in (NEW_TAB[BROWSER], "about:blank"):
            with self.subTest(url):
                self.browser.open(url)
                self.button_shows(False, NOT_SENDABLE)
                self.browser.click()
        page = self.site.root + "page.html"
        self.browser.open(page)
        self.button_shows(True, SEND)
        self.browser.click()
        # The pages before sent nothing: the first line is this page's.
        self.assertEqual(self.received(1), [f"URL {page}"])
        self.assertFalse(self.arguments.exists(), "a converter was started")

    def test_long_addresses_arrive_whole_up_to_the_limit_and_are_refused_past_it(self):
        page = self.site.root + "page.html?q="
        sent = []
        for length in (256, 900, LONGEST):
            with self.subTest(length):
                url = page + "x" * (length - len(page))
                self.browser.open(url)
                self.button_shows(True, SEND)
                self.browser.click()
                sent.append(f"URL {url}")
                self.assertEqual(self.received(len(sent)), sent)

        too_long = page + "x" * (LONGEST + 1 - len(page))
        self.browser.open(too_long)
        self.button_shows(True, TOO_LONG, "long")
        self.browser.click()
        self.button_shows(True, TOO_LONG, "long")
        self.browser.open(page)
        self.button_shows(True, SEND)
        self.browser.click()
        sent.append(f"URL {page}")
        self.assertEqual(self.received(len(sent)), sent)
        self.assertFalse(self.arguments.exists(), "a converter was started")

    def test_the_button_hands_off_the_page_on_screen(self):
        self.assertEqual(self.browser.extension_warnings(), [])
        page = self.site.root + "page.html"
        self.browser.open(page)
        self.browser.click()
        self.assertEqual(self.received(1), [f"URL {page}"])

        # The browser stops an idle background; the click wakes it afresh.
        self.browser.stop_background()
        self.browser.click()
        self.assertEqual(self.received(2), [f"URL {page}"] * 2)
        self.assertFalse(self.arguments.exists(), "a converter was started although one was running")

        self.receiver.stop()
        self.browser.open(page + "#part2")
        self.browser.click()
        wait_until(self.arguments.exists, 10, "the converter was not started")
        self.assertEqual(self.arguments.read_text().splitlines(), ["-c", "-a", page + "#part2"])
        self.assertEqual(len(self.receiver.lines), 2)


def main():
    global BROWSER, HELPER, EXTENSION, WORK
    BROWSER, HELPER, EXTENSION = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
    del sys.argv[1:4]
    WORK = pathlib.Path(tempfile.mkdtemp(prefix=f"handoff-{BROWSER}-"))
    passed = unittest.main(verbosity=2, exit=False).result.wasSuccessful()
    if not passed:
        for log in WORK.glob("*/*.log"):
            # Headless browsers complain at length that they have no session bus.
            lines = [line for line in log.read_text(errors="replace").splitlines()
                     if "bus" not in line.lower()]
            sys.stderr.write(f"--- {log.relative_to(WORK)}\n" + "\n".join(lines[-40:]) + "\n")
    if not os.environ.get("KEEP"):
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
