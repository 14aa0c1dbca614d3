"""What the browser drivers share: a command channel over a WebSocket, as
both the DevTools protocol and WebDriver BiDi speak it, and waiting with a
deadline."""
import contextlib
import itertools
import json
import subprocess
import time

import websocket


class BrowserError(Exception):
    pass


def wait_until(condition, timeout, what):
    """Calls `condition` until it gives something true; that value, or
    BrowserError(what) after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise BrowserError(what)
        time.sleep(0.05)


class CommandChannel:
    """Commands {"id", "method", "params"} each answered by the message with
    the same id, holding "result" or "error"; events in between are dropped."""

    def __init__(self, url, timeout=20.0):
        # Firefox refuses a connection that names an origin; neither needs one.
        self.ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self.ids = itertools.count(1)

    def call(self, method, session=None, **params):
        message = {"id": next(self.ids), "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            try:
                reply = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise BrowserError(f"{method}: no answer in time") from None
            if reply.get("id") == message["id"]:
                if "error" in reply:
                    raise BrowserError(f"{method}: {reply['error']} {reply.get('message', '')}")
                return reply["result"]

    def close(self):
        self.ws.close()


@contextlib.contextmanager
def started(command, log, env=None):
    """Starts a browser with its output in `log`; ends it (SIGTERM, then
    SIGKILL) when the block raises. Yields the process."""
    with open(log, "wb") as out:
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, env=env)
    try:
        yield process
    except BaseException:
        stop(process)
        raise


def stop(process):
    process.terminate()
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
