"""Headless Firefox ESR in a profile of its own, driven through WebDriver
BiDi: the extension is installed as a temporary add-on, and the toolbar
button is pressed through the browser's own action object (what its keyboard
shortcut does), reached with the system access that
--remote-allow-system-access grants. The helper is found through the
manifest in ~/.mozilla/native-messaging-hosts, so HOME must be private."""
import json
import os
import pathlib
import subprocess

from browser_session import BrowserError, CommandChannel, started, stop, wait_until

# What the remote agent does not switch off itself: nothing may reach beyond
# this machine (the environment below makes any such connection fail too).
PREFERENCES = {
    "app.normandy.enabled": False,
    "extensions.blocklist.enabled": False,
    "media.gmp-manager.updateEnabled": False,
    "media.gmp-provider.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.predictor.enabled": False,
    "network.prefetch-next": False,
}
ENVIRONMENT = {"MOZ_DISABLE_NONLOCAL_CONNECTIONS": "1", "MOZ_CRASHREPORTER_DISABLE": "1"}

# Runs in the browser window with `extension`, the extension's parent-side
# object, and `action`, its toolbar button.
WITH_EXTENSION = """(async () => {
  const { ExtensionParent } = ChromeUtils.importESModule("resource://gre/modules/ExtensionParent.sys.mjs");
  const extension = WebExtensionPolicy.getByID(%s).extension;
  const action = ExtensionParent.apiManager.global.browserActionFor(extension);
  %s
})()"""


class Firefox:
    def __init__(self, work, helper, extension):
        subprocess.run([helper, "--register"], check=True)
        profile = pathlib.Path(work) / "firefox-profile"
        profile.mkdir()
        (profile / "user.js").write_text("".join(
            f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in PREFERENCES.items()))
        self.log = pathlib.Path(work) / "firefox.log"
        command = ["firefox-esr", "--headless", "--no-remote", "--profile", str(profile),
                   "--remote-debugging-port", "0", "--remote-allow-system-access", "about:blank"]
        with started(command, self.log, dict(os.environ, **ENVIRONMENT)) as self.process:
            self.bidi = CommandChannel(f"ws://127.0.0.1:{self.bidi_port(profile)}/session")
            self.bidi.call("session.new", capabilities={})
            self.id = self.bidi.call("webExtension.install",
                                     extensionData={"type": "path", "path": str(extension)})["extension"]
            self.tab = self.bidi.call("browsingContext.getTree")["contexts"][0]["context"]
            self.window = self.bidi.call("browsingContext.getTree",
                                         **{"moz:scope": "chrome"})["contexts"][0]["context"]

    @staticmethod
    def bidi_port(profile):
        server = profile / "WebDriverBiDiServer.json"

        def port():
            try:
                return json.loads(server.read_text())["ws_port"]
            except (OSError, ValueError, KeyError):
                return None
        return wait_until(port, 30, "the browser did not open its WebDriver BiDi port")

    def in_window(self, body):
        found = self.bidi.call("script.evaluate", expression=WITH_EXTENSION % (json.dumps(self.id), body),
                               target={"context": self.window}, awaitPromise=True)
        if found["type"] != "success":
            raise BrowserError(json.dumps(found))
        return found["result"].get("value")

    def open(self, url):
        """Shows `url` in the tab; returns once the page has loaded, as the
        extension's "complete" status sees it."""
        self.bidi.call("browsingContext.navigate", context=self.tab, url=url, wait="complete")
        wait_until(lambda: self.in_window(
            "return !gBrowser.selectedBrowser.webProgress.isLoadingDocument"
            f" && gBrowser.currentURI.spec === {json.dumps(url)};"),
            10, f"the tab did not finish loading {url}")

    def button(self):
        """The toolbar button for the tab, as the user sees it: whether it
        is enabled, its title and its badge."""
        return json.loads(self.in_window("""const data = action.action.getContextData(gBrowser.selectedTab);
          return JSON.stringify({ enabled: data.enabled, title: data.title, badge: data.badgeText });"""))

    def click(self):
        """Presses the extension's toolbar button for the tab."""
        self.in_window("action.triggerAction(window);")

    def stop_background(self):
        """Ends the extension's background page as the browser does when it
        is idle, even while its helper is connected."""
        state = self.in_window("""await extension.terminateBackground(
            { ignoreDevToolsAttached: true, disableResetIdleForTest: true });
          return extension.backgroundState;""")
        if state != "stopped":
            raise BrowserError(f"the background page is {state}")

    def extension_warnings(self):
        return json.loads(self.in_window("return JSON.stringify(extension.warnings);"))

    def close(self):
        self.bidi.close()
        stop(self.process)
