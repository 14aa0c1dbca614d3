#!/usr/bin/python3
"""The helper program as the browsers run it: framed messages on its standard
input and output, and the converter it starts when none runs.

usage: host_program_test.py HELPER_PROGRAM
"""
import json
import os
import pathlib
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HELPER = None

FAKE_CONVERTER = """#!/bin/sh
# Records how it was started, as the real converter would have been.
stdout=$(readlink /proc/$$/fd/1)
{
  for a in "$@"; do printf 'arg=%s\\n' "$a"; done
  printf 'stdout=%s\\n' "$stdout"
  printf 'pid=%s\\n' "$$"
  printf 'sid=%s\\n' "$(cut -d' ' -f6 /proc/$$/stat)"
  grep -E '^Sig(Ign|Blk):' /proc/$$/status | tr -d ' \\t' | sed 's/:/=/'
} > "$0.record.tmp" && mv "$0.record.tmp" "$0.record"
"""


def frame(payload):
    if isinstance(payload, dict):
        payload = json.dumps(payload)
    if isinstance(payload, str):
        payload = payload.encode()
    return struct.pack("=I", len(payload)) + payload


def replies(data):
    """The frames of the helper's whole output; anything else fails."""
    out = []
    while data:
        assert len(data) >= 4, data
        (length,) = struct.unpack("=I", data[:4])
        assert len(data) >= 4 + length, data
        out.append(json.loads(data[4:4 + length]))
        data = data[4 + length:]
    return [r["result"] for r in out]


def read_reply(stream):
    (length,) = struct.unpack("=I", stream.read(4))
    return json.loads(stream.read(length))["result"]


def browser_like_signals():
    # Browsers start their helpers with some signals ignored or blocked; the
    # converter must not inherit that.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})


class HelperProgram(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.folder.name)
        (root / "run").mkdir()
        self.converter = root / "quonconverter"
        self.converter.write_text(FAKE_CONVERTER)
        self.converter.chmod(0o755)
        self.record = pathlib.Path(str(self.converter) + ".record")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(root / "run"),
                        QUON_CONVERTER_PROGRAM=str(self.converter))

    def tearDown(self):
        self.folder.cleanup()

    def run_helper(self, data, args=("chrome-extension://x/",), env=None):
        proc = subprocess.run([HELPER, *args], input=data, capture_output=True, timeout=20,
                              env=env or self.env, preexec_fn=browser_like_signals)
        return proc.returncode, proc.stdout, proc.stderr.decode()

    def converter_record(self):
        deadline = time.monotonic() + 10
        while not self.record.exists():
            self.assertLess(time.monotonic(), deadline, "the converter was not started")
            time.sleep(0.02)
        lines = self.record.read_text().splitlines()
        return ([l[4:] for l in lines if l.startswith("arg=")],
                dict(l.split("=", 1) for l in lines if not l.startswith("arg=")))

    def test_each_message_gets_its_reply_and_the_converter_starts_detached(self):
        address = 'http://127.0.0.1/a b?q="x"'
        messages = [
            {"event": "HandOff", "tab": 5},
            {"event": "DocumentComplete", "tab": 5, "url": address},
            "this is not JSON",
            {"event": "Reload", "tab": 5},
            {"event": "HandOff", "tab": 5},
            {"event": "Quit", "tab": 5},
            {"event": "HandOff", "tab": 5},
        ]
        code, out, err = self.run_helper(b"".join(frame(m) for m in messages))
        self.assertEqual(code, 0, err)
        self.assertEqual(replies(out),
                         ["nothing", "ok", "error", "error", "started", "ok", "nothing"])
        args, facts = self.converter_record()
        self.assertEqual(args, ["-c", "-a", "http://127.0.0.1/a b?q=%22x%22"])
        self.assertEqual(facts["stdout"], "/dev/null")
        self.assertEqual(facts["sid"], facts["pid"])
        ignored = int(facts["SigIgn"], 16)
        self.assertFalse(ignored & (1 << (signal.SIGCHLD - 1)), facts)
        # No standard signal stays ignored (glibc keeps its own real-time ones).
        self.assertEqual(ignored & 0x7FFFFFFF, 0, facts)
        self.assertEqual(int(facts["SigBlk"], 16), 0, facts)

    def test_a_started_converter_that_ends_is_reaped_at_once(self):
        # The browser keeps the channel open; no further message comes.
        proc = subprocess.Popen([HELPER, "chrome-extension://x/"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, env=self.env)
        try:
            for message in [{"event": "DocumentComplete", "tab": 1, "url": "http://a/"},
                            {"event": "HandOff", "tab": 1}]:
                proc.stdin.write(frame(message))
            proc.stdin.flush()
            self.assertEqual([read_reply(proc.stdout) for _ in range(2)], ["ok", "started"])
            converter = pathlib.Path(f"/proc/{self.converter_record()[1]['pid']}")
            deadline = time.monotonic() + 10
            # It ends at once; a zombie would stay until the next message.
            while converter.exists():
                self.assertLess(time.monotonic(), deadline, "the ended converter is not reaped")
                time.sleep(0.02)
        finally:
            proc.stdin.close()
            proc.wait(timeout=10)
            proc.stdout.close()

    def test_absurd_length_ends_the_helper_at_once(self):
        proc = subprocess.Popen([HELPER, "chrome-extension://x/"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        # The channel stays open: a helper that waited for 4 GB would hang here.
        proc.stdin.write(b"\xff\xff\xff\xff")
        proc.stdin.flush()
        try:
            self.assertEqual(proc.wait(timeout=10), 1)
        finally:
            proc.kill()
            out, err = proc.communicate()
        self.assertEqual(out, b"")
        self.assertIn("too long", err.decode())

    def test_largest_message_is_read_and_one_byte_more_is_refused(self):
        base = {"event": "Quit", "tab": 1, "pad": ""}
        base["pad"] = "x" * (1024 * 1024 - len(json.dumps(base)))
        largest = json.dumps(base).encode()
        self.assertEqual(len(largest), 1024 * 1024)
        code, out, err = self.run_helper(frame(largest))
        self.assertEqual((code, replies(out)), (0, ["ok"]), err)
        code, out, err = self.run_helper(frame(largest + b" "))
        self.assertEqual((code, out), (1, b""))

    def test_channel_ending_inside_a_message_is_an_error(self):
        for data in [b"\x10\x00", frame({"event": "Quit", "tab": 1})[:-3]]:
            code, out, err = self.run_helper(frame({"event": "Quit", "tab": 1}) + data)
            self.assertEqual((code, replies(out)), (1, ["ok"]), data)
            self.assertIn("ended early", err)

    def test_missing_converter_is_an_error_and_the_helper_goes_on(self):
        env = dict(self.env, QUON_CONVERTER_PROGRAM=str(self.converter) + "-missing")
        messages = [{"event": "DocumentComplete", "tab": 1, "url": "http://a/"},
                    {"event": "HandOff", "tab": 1},
                    {"event": "HandOff", "tab": 2}]
        code, out, err = self.run_helper(b"".join(frame(m) for m in messages), env=env)
        self.assertEqual((code, replies(out)), (0, ["ok", "error", "nothing"]))
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("quonconverter-browserhelper: cannot start the converter: "), err)

    def test_handoff_from_the_command_line(self):
        code, out, _ = self.run_helper(b"", args=("--handoff", "http://a/" + "x" * 4978))
        self.assertEqual((code, out), (1, b"nothing\n"))
        self.assertFalse(self.record.exists())
        code, out, _ = self.run_helper(b"", args=("--handoff", "http://a/"))
        self.assertEqual((code, out), (0, b"started\n"))
        self.assertEqual(self.converter_record()[0], ["-c", "-a", "http://a/"])

    def test_the_converter_beside_the_helper_comes_first(self):
        installed = pathlib.Path(self.folder.name)
        helper = installed / "quonconverter-browserhelper"
        helper.write_bytes(pathlib.Path(HELPER).read_bytes())
        helper.chmod(0o755)
        env = {k: v for k, v in self.env.items() if k != "QUON_CONVERTER_PROGRAM"}
        env["PATH"] = "/usr/bin:/bin"
        proc = subprocess.run([str(helper), "--handoff", "http://a/"], capture_output=True,
                              timeout=20, env=env)
        self.assertEqual(proc.stdout, b"started\n", proc.stderr)
        self.assertEqual(self.converter_record()[0], ["-c", "-a", "http://a/"])


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main(verbosity=2)
