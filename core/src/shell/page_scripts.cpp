/*
 * Holds the page's scripts as text, each a function that runs itself. The first defines the IPC
 * object on window; the other two look it up once when they run and do nothing without it, so the
 * order of the returned list matters.
 */
#include "shell/page_scripts.h"

namespace vantrel::shell {

namespace {

// invoke rejects at once if the arguments cannot become JSON or the message handler is missing.
// Otherwise the answer's flag decides: {"ok":true,"value":5} resolves to 5,
// {"ok":false,"value":"no"} rejects with "no". runCallback removes a one-time entry before calling
// it, so a callback that throws or re-enters does not run twice; an unknown id is ignored.
constexpr std::string_view kIpcRuntime = R"JS((function () {
  "use strict";
  if (window.__VANTREL_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantrel;
  const callbacks = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (err) {
      return Promise.reject("invalid args for command " + cmd + ": " + (err && err.message ? err.message : err));
    }
    if (!handler) return Promise.reject("the window shell is not available");
    return handler.postMessage(message).then(function (text) {
      const answer = typeof text === "string" ? JSON.parse(text) : null;
      if (answer && answer.ok === true) return answer.value;
      throw answer ? answer.value : "the call got no answer";
    });
  }

  function transformCallback(fn, once) {
    const id = nextId++;
    callbacks.set(id, { fn: fn, once: once === true });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  Object.defineProperty(window, "__VANTREL_IPC__", {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback,
                           unregisterCallback: unregisterCallback, runCallback: runCallback }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// alert returns without waiting for the dialog. confirm gives a promise, so the page must await
// it: the bare result is truthy whatever the user chooses.
constexpr std::string_view kDialogScript = R"JS((function () {
  "use strict";
  const ipc = window.__VANTREL_IPC__;
  if (!ipc) return;
  const text = function (message) { return message === undefined ? "" : String(message); };
  window.alert = function (message) {
    ipc.invoke("plugin:dialog|message", { message: text(message) }).catch(function (err) { console.error(err); });
  };
  window.confirm = function (message) {
    return ipc.invoke("plugin:dialog|confirm", { message: text(message) });
  };
})();
)JS";

// Takes a left click on a link that asks for a new window (target _blank, Ctrl or Shift). Links to
// the page's own origin or with an unlisted scheme keep the browser's handling.
constexpr std::string_view kOpenerScript = R"JS((function () {
  "use strict";
  const ipc = window.__VANTREL_IPC__;
  if (!ipc) return;
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(function (el) {
      return el instanceof Element && el.nodeName.toUpperCase() === "A";
    });
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch (err) { return; }
    if (url.origin === window.location.origin || !schemes.has(url.protocol)) return;
    event.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.toString() }).catch(function (err) { console.error(err); });
  });
})();
)JS";

}  // namespace

std::vector<std::string_view> injected_page_scripts() { return {kIpcRuntime, kDialogScript, kOpenerScript}; }

}  // namespace vantrel::shell
