// 바노 켈모 page script, shared base: the bridge, the page state, the small builders every
// area uses, the tab switch and the list of those told of grant changes. The page's scripts
// are plain scripts that share these globals; they load in the order index.html lists them,
// and app.js, last, wires the areas and starts the page.
//
// The page reaches the core only through the shell's bridge object window.__SHELL__:
//   core.invoke(name, args)  -> Promise of the command's JSON answer; rejects with an Error whose
//                               message is the command's error text.
//   event.listen(name, fn)   -> Promise of an unlisten function. fn receives one event object
//                               { event: <event name>, payload: <JSON value> }.
//
// Two rules hold everywhere: text from the model, the server or the core is inserted as text
// (textContent or text nodes), never as markup; and the page never decides an access question
// itself, it asks the core and shows the answer.
"use strict";

/* ---------- bridge ---------- */

var bridge = window.__SHELL__ || {};
var bridgeCore = bridge.core;
var bridgeEvents = bridge.event;

function invoke(name, args) {
  if (!bridgeCore || typeof bridgeCore.invoke !== "function") {
    return Promise.reject(new Error("코어에 연결할 수 없습니다."));
  }
  return bridgeCore.invoke(name, args || {});
}

function listen(name, handler) {
  if (!bridgeEvents || typeof bridgeEvents.listen !== "function") return Promise.resolve(function () {});
  return bridgeEvents.listen(name, function (ev) {
    var payload = ev && typeof ev === "object" ? ev.payload : undefined;
    try {
      handler(payload);
    } catch (e) {
      console.error(e);
    }
  });
}

function errText(e) {
  if (e && typeof e === "object" && typeof e.message === "string") return e.message;
  return String(e);
}

function str(v) {
  if (v === undefined || v === null) return "";
  return typeof v === "string" ? v : String(v);
}

function arr(v) {
  return Array.isArray(v) ? v : [];
}

/* ---------- state and builders ---------- */

// What more than one area reads. An area's own state lives in its own file.
var state = {
  devMode: false,
  signedIn: false,
  grants: []
};

function $(id) {
  return document.getElementById(id);
}

function on(id, type, handler) {
  $(id).addEventListener(type, handler);
}

function el(tag, cls, text) {
  var node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = str(text);
  return node;
}

var SVG_NS = "http://www.w3.org/2000/svg";

function icon(name) {
  var svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("class", "ic");
  var use = document.createElementNS(SVG_NS, "use");
  use.setAttribute("href", "#i-" + name);
  svg.appendChild(use);
  return svg;
}

function alertCard(box, message) {
  var card = el("div", "card no");
  card.append(el("div", "k", "막혔습니다"), el("div", "v", message));
  box.replaceChildren(card);
}

function button(cls, text) {
  var b = el("button", cls, text);
  b.type = "button";
  return b;
}

// Draws one node per row into `box`, in order, with `build`; a node whose key (a text that
// stands for all it draws) was drawn there before is kept instead of built anew. The activity
// log and the conversation list are drawn again after every tool line and every answer: built
// whole each time, they left the engine a list's worth of nodes to lay out and collect.
var drawnKeys = new WeakMap();

function drawKeyed(box, rows, keyOf, build) {
  var kept = new Map();
  for (var child = box.firstChild; child; child = child.nextSibling) {
    var was = drawnKeys.get(child);
    if (was === undefined) continue;
    if (kept.has(was)) kept.get(was).push(child);
    else kept.set(was, [child]);
  }
  var nodes = rows.map(function (row) {
    var key = keyOf(row);
    var same = kept.get(key);
    if (same && same.length) return same.shift();
    var node = build(row);
    drawnKeys.set(node, key);
    return node;
  });
  var at = box.firstChild;
  nodes.forEach(function (node) {
    if (node === at) at = at.nextSibling;
    else box.insertBefore(node, at);
  });
  while (at) {
    var next = at.nextSibling;
    at.remove();
    at = next;
  }
}

// Enter that ends a Korean syllable belongs to the input method, not to the page.
function plainEnter(ev) {
  return ev.key === "Enter" && !ev.shiftKey && !ev.isComposing && ev.keyCode !== 229;
}

// Enter in a field does what its first button does.
function onEnter(id, action) {
  on(id, "keydown", function (ev) {
    if (!plainEnter(ev)) return;
    ev.preventDefault();
    action();
  });
}

/* ---------- tabs ---------- */

var TAB_NAMES = { chat: "대화", research: "조사", files: "파일", term: "터미널", guard: "보호" };

// An area that must do something when its tab comes into view registers it here.
var tabShownListeners = {};

function onTabShown(name, listener) {
  tabShownListeners[name] = listener;
}

function switchTab(name) {
  document.querySelectorAll(".nav[data-tab]").forEach(function (b) {
    var on = b.getAttribute("data-tab") === name;
    b.classList.toggle("on", on);
    b.setAttribute("aria-selected", on ? "true" : "false");
  });
  $("crumb-now").textContent = Object.prototype.hasOwnProperty.call(TAB_NAMES, name) ? TAB_NAMES[name] : str(name);
  document.querySelectorAll(".pane").forEach(function (p) {
    p.classList.toggle("on", p.id === "pane-" + name);
  });
  if (Object.prototype.hasOwnProperty.call(tabShownListeners, name)) tabShownListeners[name]();
}

/* ---------- grant changes ---------- */

// Areas that react when the user has changed the approved folders register here; they run one
// after another, once the sidebar has listed the folders anew (in state.grants).
var grantsChangedListeners = [];

function onGrantsChanged(listener) {
  grantsChangedListeners.push(listener);
}

async function grantsChanged() {
  for (var i = 0; i < grantsChangedListeners.length; i++) {
    try {
      await grantsChangedListeners[i]();
    } catch (e) {
      console.error(e);
    }
  }
}

/* ---------- paths ---------- */

// The core runs on the page's own machine. A path keeps the form it came in: one that starts
// with "/" is a POSIX path and is joined with "/"; any other keeps the Windows form.
function posixSystem() {
  return /Linux|Mac|BSD|X11/i.test(str(navigator.platform));
}

function pathParts(p) {
  return str(p).split(/[\\/]/).filter(function (part) {
    return part !== "";
  });
}

function shortPath(p) {
  var parts = pathParts(p);
  if (parts.length <= 2) return str(p);
  var sep = str(p).charAt(0) === "/" ? "/" : "\\";
  return "…" + sep + parts.slice(-2).join(sep);
}

function fileName(p) {
  var parts = pathParts(p);
  return parts.length ? parts[parts.length - 1] : str(p);
}

// A path or a name as the page draws it: the characters that could break its line or turn its
// letters around are shown as the escapes the core writes in its own texts: LF, CR and TAB as
// \n, \r, \t; the other C0 and the C1 controls, U+007F, U+2028, U+2029 and the bidirectional
// controls as \u and four lowercase hex digits. A backslash stays, so Windows paths keep their
// form. Only the drawing changes: what the page sends back to the core is the exact path.
var HIDDEN_IN_NAMES = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]/g;

function shownPath(p) {
  return str(p).replace(HIDDEN_IN_NAMES, function (c) {
    if (c === "\n") return "\\n";
    if (c === "\r") return "\\r";
    if (c === "\t") return "\\t";
    return "\\u" + ("000" + c.charCodeAt(0).toString(16)).slice(-4);
  });
}
