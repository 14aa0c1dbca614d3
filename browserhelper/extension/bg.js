// Quon Converter's browser helper: tells the helper program which page each
// tab shows, and asks it to hand that page to Quon Converter when the toolbar
// button "Send to Quon Converter" is pressed. The program keeps the per-tab
// state; this script only forwards the browser's events to it.
"use strict";

const HOST = "quonconverter.browserhelper";
const api = globalThis.browser ?? globalThis.chrome;

// Quon Converter fetches these pages; the button is greyed on any other (the
// browser's own pages, about:blank, a new tab).
const SENDABLE_SCHEMES = new Set(["http:", "https:", "file:"]);
// The longest address, in bytes as handed over, that the converter's fetch
// carries whole: its request line "GET <address> HTTP/1.1" holds 4999 bytes.
const MAX_ADDRESS_BYTES = 4986;
const TITLE_SEND = "Send to Quon Converter";
const TITLE_NOT_SENDABLE = "This page cannot be sent to Quon Converter";
const TITLE_TOO_LONG = `This page cannot be sent to Quon Converter: its address is longer than ${MAX_ADDRESS_BYTES} bytes`;
const BADGE_TOO_LONG = "long";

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

function isSendable(url) {
  try {
    return SENDABLE_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

// The address's length as the helper hands it over: UTF-8, with '"' and
// every control byte written as %XX.
function handedOffBytes(url) {
  let bytes = new TextEncoder().encode(url).length;
  for (const c of url) {
    const code = c.codePointAt(0);
    if (code < 0x20 || code === 0x7f || c === '"') bytes += 2;
  }
  return bytes;
}

function fitsHandOff(url) {
  return handedOffBytes(url) <= MAX_ADDRESS_BYTES;
}

// Shows on the tab's button whether its page can be sent. The browser drops
// these per-tab settings when the tab loads another document, falling back
// to the greyed default set below.
function showButton(tabId, url) {
  const { action } = api;
  const failed = () => {};  // the tab closed meanwhile
  if (!isSendable(url)) {
    action.disable(tabId).catch(failed);
    action.setTitle({ tabId, title: TITLE_NOT_SENDABLE }).catch(failed);
    action.setBadgeText({ tabId, text: "" }).catch(failed);
    return;
  }
  const fits = fitsHandOff(url);
  action.enable(tabId).catch(failed);
  action.setTitle({ tabId, title: fits ? TITLE_SEND : TITLE_TOO_LONG }).catch(failed);
  action.setBadgeText({ tabId, text: fits ? "" : BADGE_TOO_LONG }).catch(failed);
}

// Greyed unless the tab's page says otherwise; tabs already open (this
// script just installed, or the browser restored them) are looked at now.
async function prepareButton() {
  await Promise.all([api.action.disable(), api.action.setTitle({ title: TITLE_NOT_SENDABLE })]);
  for (const tab of await api.tabs.query({})) {
    api.webNavigation.getFrame({ tabId: tab.id, frameId: 0 }).then(
      (frame) => showButton(tab.id, frame?.url ?? ""), () => showButton(tab.id, ""));
  }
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

// The helper only learns of pages that can be sent, whole.
function isForHelper(url) {
  return isSendable(url) && fitsHandOff(url);
}

function onPageChanged(details) {
  if (!isPageOfTab(details)) return;
  showButton(details.tabId, details.url);
  if (!isForHelper(details.url)) return;
  if (completed.has(details.tabId)) completed.set(details.tabId, details.url);
  send({ event: "DownloadComplete", tab: details.tabId, url: details.url });
}

function onPageCompleted(tabId, url) {
  showButton(tabId, url);
  if (!isForHelper(url)) {
    // The helper would keep the tab's last page: it must not be sent for this one.
    completed.delete(tabId);
    if (channel) send({ event: "Quit", tab: tabId });
    return;
  }
  completed.set(tabId, url);
  send({ event: "DocumentComplete", tab: tabId, url });
}

// Listeners are registered at once, so that an event that wakes this script
// reaches them.
api.webNavigation.onCommitted.addListener((details) => {
  if (isPageOfTab(details)) showButton(details.tabId, details.url);
});
api.webNavigation.onDOMContentLoaded.addListener((details) => {
  if (isPageOfTab(details)) showButton(details.tabId, details.url);
});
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
// loading has completed that page. A page that cannot be sent whole is not:
// its button says why.
api.action.onClicked.addListener((tab) => {
  if (tab.url && !isForHelper(tab.url)) {
    showButton(tab.id, tab.url);
    return;
  }
  if (tab.status === "complete" && tab.url) onPageCompleted(tab.id, tab.url);
  sendTabToConverter(tab.id);
});
prepareButton();
