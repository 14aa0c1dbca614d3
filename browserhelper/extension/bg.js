// Quon Converter's browser helper: tells the helper program which page each
// tab shows, and asks it to hand that page to Quon Converter when the toolbar
// button "Send to Quon Converter" is pressed. The program keeps the per-tab
// state; this script only forwards the browser's events to it.
"use strict";

const HOST = "quonconverter.browserhelper";
const api = globalThis.browser ?? globalThis.chrome;

// The open connection to the helper program: its port and, in order, the
// callers waiting for a reply (the program answers every message in turn).
let channel = null;
// The address each tab last completed, replayed to a fresh program after the
// old one went away, so that the button keeps working.
const completed = new Map();

function openChannel() {
  const port = api.runtime.connectNative(HOST);
  const waiting = [];
  port.onMessage.addListener((reply) => {
    const resolve = waiting.shift();
    if (resolve) resolve(typeof reply?.result === "string" ? reply.result : "error");
  });
  port.onDisconnect.addListener(() => {
    if (channel?.port === port) channel = null;
    for (const resolve of waiting.splice(0)) resolve("error");
  });
  channel = { port, waiting };
  for (const [tab, url] of completed) send({ event: "DocumentComplete", tab, url });
}

// Sends one message; resolves to the program's "result" word.
function send(message) {
  if (!channel) openChannel();
  const { port, waiting } = channel;
  return new Promise((resolve) => {
    waiting.push(resolve);
    try {
      port.postMessage(message);
    } catch (e) {
      // The port dropped before the message went out: it gets no reply.
      waiting.splice(waiting.indexOf(resolve), 1);
      if (channel?.port === port) channel = null;
      resolve("error");
    }
  });
}

// Hands the page of one tab to Quon Converter: "delivered" to a running
// converter, "started" a new one, "nothing" (no page yet, or the converter did
// not take it) or "error".
async function sendTabToConverter(tabId) {
  const result = await send({ event: "HandOff", tab: tabId });
  if (result !== "delivered" && result !== "started") {
    console.warn(`Send to Quon Converter: ${result}`);
  }
  return result;
}

function isPageOfTab(details) {
  return details.frameId === 0 && details.tabId >= 0;
}

function onPageChanged(details) {
  if (!isPageOfTab(details)) return;
  if (completed.has(details.tabId)) completed.set(details.tabId, details.url);
  send({ event: "DownloadComplete", tab: details.tabId, url: details.url });
}

function onPageCompleted(tabId, url) {
  completed.set(tabId, url);
  send({ event: "DocumentComplete", tab: tabId, url });
}

// Listeners are registered at once, so that an event that wakes this script
// reaches them.
api.webNavigation.onCompleted.addListener((details) => {
  if (isPageOfTab(details)) onPageCompleted(details.tabId, details.url);
});
api.webNavigation.onHistoryStateUpdated.addListener(onPageChanged);
api.webNavigation.onReferenceFragmentUpdated.addListener(onPageChanged);
api.tabs.onRemoved.addListener((tabId) => {
  completed.delete(tabId);
  // A fresh program knows nothing of the tab: no need to start one for this.
  if (channel) send({ event: "Quit", tab: tabId });
});
// The browser stops this script when it idles, and the click may be what
// starts it again, knowing no tab: so the clicked tab tells its own page (the
// click lets the extension see its address), and a tab that is no longer
// loading has completed that page.
api.action.onClicked.addListener((tab) => {
  if (tab.status === "complete" && tab.url) onPageCompleted(tab.id, tab.url);
  sendTabToConverter(tab.id);
});
