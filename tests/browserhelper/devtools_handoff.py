#!/usr/bin/python3
"""Drives a running Chromium through the DevTools protocol as a user would:
loads an address in the tab, waits until the extension has seen the page
complete, then runs what the toolbar button "Send to Quon Converter" runs and
prints its result ("delivered", "started", "nothing" or "error").

usage: devtools_handoff.py PROFILE_DIR EXTENSION_ID URL [TIMEOUT_S]
The browser was started with --remote-debugging-port=0: the port is read from
PROFILE_DIR/DevToolsActivePort.
"""
import itertools
import json
import pathlib
import sys
import time

import websocket

# Runs in the extension's worker: the same function as the toolbar handler,
# for the tab on screen, once the extension has seen `url` complete there.
HAND_OFF = """(async (url) => {
  const [tab] = await chrome.tabs.query({active: true});
  for (let i = 0; i < 400 && completed.get(tab.id) !== url; i++) {
    await new Promise((r) => setTimeout(r, 25));
  }
  if (completed.get(tab.id) !== url) {
    return `the extension saw ${JSON.stringify([...completed])}, not ${url} in tab ${tab.id}`;
  }
  return sendTabToConverter(tab.id);
})(%s)"""


class Browser:
    def __init__(self, profile, timeout):
        self.deadline = time.monotonic() + timeout
        active = pathlib.Path(profile) / "DevToolsActivePort"
        while not active.exists() or len(active.read_text().split()) < 2:
            self.check_time("the browser did not open its DevTools port")
            time.sleep(0.05)
        port, path = active.read_text().split()[:2]
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}{path}", timeout=timeout)
        self.ids = itertools.count(1)

    def check_time(self, what):
        if time.monotonic() > self.deadline:
            sys.exit(what)

    def call(self, method, session=None, **params):
        message = {"id": next(self.ids), "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            try:
                reply = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                sys.exit(f"{method}: no answer in time")
            if reply.get("id") == message["id"]:
                if "error" in reply:
                    sys.exit(f"{method}: {reply['error']}")
                return reply["result"]

    def attach(self, accept, what):
        while True:
            targets = self.call("Target.getTargets")["targetInfos"]
            found = [t for t in targets if accept(t)]
            if found:
                session = self.call("Target.attachToTarget", targetId=found[0]["targetId"],
                                    flatten=True)["sessionId"]
                # A target caught while it starts waits for its debugger.
                self.call("Runtime.runIfWaitingForDebugger", session)
                return session
            self.check_time(f"no {what}: {json.dumps(targets)}")
            time.sleep(0.05)


def main():
    profile, extension_id, url = sys.argv[1:4]
    browser = Browser(profile, float(sys.argv[4]) if len(sys.argv) > 4 else 20.0)
    worker_url = f"chrome-extension://{extension_id}/"
    # The extension's worker first, so that it is listening when the page loads.
    worker = browser.attach(lambda t: t["type"] == "service_worker"
                            and t["url"].startswith(worker_url), "extension worker")
    page = browser.attach(lambda t: t["type"] == "page", "page")
    browser.call("Page.navigate", page, url=url)
    result = browser.call("Runtime.evaluate", worker, expression=HAND_OFF % json.dumps(url),
                          awaitPromise=True, returnByValue=True)
    if "exceptionDetails" in result:
        sys.exit("the hand-off failed: " + json.dumps(result["exceptionDetails"]))
    print(result["result"].get("value"))


if __name__ == "__main__":
    main()
