"""Headless Chromium with the extension loaded unpacked and the helper
registered in its own profile, driven through the DevTools protocol."""
import base64
import hashlib
import json
import pathlib
import subprocess

from browser_session import BrowserError, CommandChannel, started, stop, wait_until

FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--no-default-browser-check",
    # What still reaches out (account and update services) goes to a proxy
    # where nothing listens; the test's pages on 127.0.0.1 bypass it.
    "--proxy-server=127.0.0.1:9",
    # Lets the DevTools protocol press the extension's toolbar button.
    "--enable-unsafe-extension-debugging",
]

# Whether every tab has finished loading, as the extension sees it (a tab's
# "status"); asked in the extension's worker.
TABS_COMPLETE = """chrome.tabs.query({}).then(
  (tabs) => tabs.length > 0 && tabs.every((tab) => tab.status === "complete"))"""

# The button of the one tab; asked in the extension's worker.
BUTTON = """chrome.tabs.query({}).then(async ([tab]) => ({
  enabled: await chrome.action.isEnabled(tab.id),
  title: await chrome.action.getTitle({ tabId: tab.id }),
  badge: await chrome.action.getBadgeText({ tabId: tab.id })}))"""

# Asked of the browser's own extensions page.
EXTENSION_WARNINGS = """new Promise((resolve) => chrome.developerPrivate.getExtensionInfo(
  %s, (info) => resolve([...info.installWarnings, ...info.manifestErrors.map((e) => e.message)])))"""


def extension_id(extension):
    """The id Chromium gives the extension: from the key in its manifest."""
    key = json.loads((pathlib.Path(extension) / "manifest.json").read_text())["key"]
    digest = hashlib.sha256(base64.b64decode(key)).hexdigest()[:32]
    return digest.translate(str.maketrans("0123456789abcdef", "abcdefghijklmnop"))


class Chromium:
    def __init__(self, work, helper, extension):
        profile = pathlib.Path(work) / "chromium-profile"
        subprocess.run([helper, "--register", "--chromium-user-data-dir", str(profile)], check=True)
        self.id = extension_id(extension)
        self.log = pathlib.Path(work) / "chromium.log"
        command = ["chromium", *FLAGS, f"--user-data-dir={profile}", "--remote-debugging-port=0",
                   f"--load-extension={extension}", f"--disable-extensions-except={extension}",
                   "about:blank"]
        with started(command, self.log) as self.process:
            self.cdp = CommandChannel(f"ws://127.0.0.1:{self.devtools_address(profile)}")
            self.tab = self.target("tab")["targetId"]
            self.page = self.attach(self.target("page")["targetId"])

    @staticmethod
    def devtools_address(profile):
        active = profile / "DevToolsActivePort"

        def address():
            words = active.read_text().split() if active.exists() else []
            return f"{words[0]}{words[1]}" if len(words) >= 2 else None
        return wait_until(address, 20, "the browser did not open its DevTools port")

    def target(self, kind, url_prefix=""):
        def find():
            infos = self.cdp.call("Target.getTargets", filter=[{"type": kind}])["targetInfos"]
            return next((t for t in infos if t["url"].startswith(url_prefix)), None)
        return wait_until(find, 20, f"no {kind} target")

    def attach(self, target_id):
        session = self.cdp.call("Target.attachToTarget", targetId=target_id, flatten=True)["sessionId"]
        # A target caught while it starts waits for its debugger.
        self.cdp.call("Runtime.runIfWaitingForDebugger", session)
        return session

    def worker_url(self):
        return f"chrome-extension://{self.id}/"

    def open(self, url):
        """Shows `url` in the tab; returns once the page has loaded."""
        self.cdp.call("Page.navigate", self.page, url=url)
        last = []

        def loaded():
            # The page's end of loading wakes the worker if it was stopped; one
            # caught as it starts or stops gives no answer, and the next is asked.
            try:
                worker = self.attach(self.target("service_worker", self.worker_url())["targetId"])
                try:
                    last[:] = [self.cdp.call("Runtime.evaluate", worker, expression=TABS_COMPLETE,
                                             awaitPromise=True, returnByValue=True)]
                finally:
                    self.cdp.call("Target.detachFromTarget", sessionId=worker)
            except BrowserError as failure:
                last[:] = [failure]
                return False
            return last[0]["result"].get("value") is True
        try:
            wait_until(loaded, 10, "")
        except BrowserError:
            raise BrowserError(f"the tab did not finish loading {url}: {last}") from None

    def button(self):
        """The toolbar button for the tab, as the user sees it: whether it
        is enabled, its title and its badge."""
        def ask():
            worker = self.attach(self.target("service_worker", self.worker_url())["targetId"])
            try:
                return self.cdp.call("Runtime.evaluate", worker, expression=BUTTON,
                                     awaitPromise=True, returnByValue=True)["result"].get("value")
            finally:
                self.cdp.call("Target.detachFromTarget", sessionId=worker)
        return wait_until(ask, 10, "the extension's worker did not answer")

    def click(self):
        """Presses the extension's toolbar button for the tab."""
        self.cdp.call("Extensions.triggerAction", id=self.id, targetId=self.tab)

    def stop_background(self):
        """Ends the extension's worker, as the browser does when it is idle."""
        self.cdp.call("ServiceWorker.enable", self.page)
        self.cdp.call("ServiceWorker.stopAllWorkers", self.page)
        self.cdp.call("ServiceWorker.disable", self.page)

        def stopped():
            infos = self.cdp.call("Target.getTargets", filter=[{"type": "service_worker"}])
            return not any(t["url"].startswith(self.worker_url()) for t in infos["targetInfos"])
        wait_until(stopped, 10, "the extension's worker did not stop")

    def extension_warnings(self):
        target = self.cdp.call("Target.createTarget", url="chrome://extensions/")["targetId"]
        try:
            session = self.attach(target)
            wait_until(lambda: self.cdp.call("Runtime.evaluate", session,
                                             expression="!!chrome.developerPrivate",
                                             returnByValue=True)["result"].get("value"),
                       10, "the extensions page did not load")
            found = self.cdp.call("Runtime.evaluate", session,
                                  expression=EXTENSION_WARNINGS % json.dumps(self.id),
                                  awaitPromise=True, returnByValue=True)
            return found["result"]["value"]
        finally:
            self.cdp.call("Target.closeTarget", targetId=target)

    def close(self):
        self.cdp.close()
        stop(self.process)
