// 바노 켈모 page script, terminal: the program and folder choices, the widget fitted to its area,
// opening a session, typing, and output drawn and acknowledged.
"use strict";

/* ---------- terminal tab ---------- */

var term = { t: null, fit: null, alias: "kelmo-term", open: false };

function base64FromText(text) {
  var bytes = new TextEncoder().encode(text);
  var bin = "";
  for (var i = 0; i < bytes.length; i++) bin += String.fromCharCode(bytes[i]);
  return btoa(bin);
}

function bytesFromBase64(b64) {
  // The engine's own decoder, where it has one, is an order of magnitude faster.
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(str(b64));
  var bin = atob(str(b64));
  var bytes = new Uint8Array(bin.length);
  for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// The widget sits in #term, a box without padding inside the padded area, because the fit
// measures the widget's parent box whole: the size told to the program is the size drawn.
function fitTerm() {
  if (!term.fit) return;
  try {
    term.fit.fit();
  } catch (e) {
    // A hidden area has no size; the widget keeps the one it has.
  }
}

function sendTermSize() {
  invoke("pty_resize", { alias: term.alias, cols: term.t.cols, rows: term.t.rows }).catch(function () {});
}

function ensureTerm() {
  if (term.t) return;
  var t = new window.Terminal({
    fontFamily: '"Cascadia Mono", Consolas, "NanumGothicCoding", monospace',
    fontSize: 13,
    cursorBlink: true,
    theme: { background: "#0f1720", foreground: "#e8eef4" }
  });
  var fit = new window.FitAddon.FitAddon();
  t.loadAddon(fit);
  term.t = t;
  term.fit = fit;
  t.open($("term"));
  fitTerm();
  t.onData(function (data) {
    if (!term.open) return;
    invoke("pty_write", { alias: term.alias, data: base64FromText(data) }).catch(function () {});
  });
  window.addEventListener("resize", function () {
    fitTerm();
    if (term.open) sendTermSize();
  });
}

async function fillTermKinds() {
  var programs;
  try {
    programs = await invoke("term_programs");
  } catch (e) {
    return;
  }
  if (!Array.isArray(programs)) return;
  var select = $("term-kind");
  var previous = select.value;
  select.replaceChildren.apply(select, programs.map(function (p) {
    var option = el("option", null, p && p.label);
    option.value = str(p && p.key);
    return option;
  }));
  var keep = programs.some(function (p) {
    return p && p.key === previous;
  });
  if (keep) select.value = previous;
  else if (select.options.length) select.selectedIndex = 0;
}

var NO_EXEC_FOLDER = "왼쪽 '허용된 폴더'에서 폴더의 실행 권한을 켜야 터미널을 열 수 있습니다.";

// Rebuilt only when the tab is shown, from a freshly listed set of grants, so a folder just
// switched on in the sidebar is offered then; each showing starts again at the first folder.
async function fillTermFolders() {
  await refreshGrants();
  var roots = state.grants.filter(function (g) {
    return g && g.exec;
  }).map(function (g) {
    return str(g.root);
  });
  var select = $("term-cwd");
  var msg = $("term-msg");
  if (roots.length === 0) {
    var none = el("option", null, "실행 권한을 준 폴더가 없습니다");
    none.value = "";
    select.replaceChildren(none);
    $("term-open").disabled = true;
    msg.textContent = NO_EXEC_FOLDER;
    return;
  }
  select.replaceChildren.apply(select, roots.map(function (root) {
    var option = el("option", null, shownPath(root));
    option.value = root;
    return option;
  }));
  select.selectedIndex = 0;
  $("term-open").disabled = false;
  msg.textContent = "";
}

function showTermTab() {
  fillTermKinds();
  fillTermFolders();
  if (term.t) {
    setTimeout(function () {
      fitTerm();
      if (term.open) sendTermSize();
    }, 30);
  }
}

async function openTerminal() {
  ensureTerm();
  var cwd = $("term-cwd").value;
  if (!cwd) return;
  try {
    var message = await invoke("pty_spawn", {
      alias: term.alias,
      kind: $("term-kind").value,
      cwd: cwd,
      cols: term.t.cols,
      rows: term.t.rows
    });
    term.open = true;
    $("pane-term").classList.add("running");
    fitTerm();
    sendTermSize();
    // Typing goes to the program, and Space or Enter no longer reach the open button.
    term.t.focus();
    $("term-msg").textContent = str(message);
    var replay = await invoke("pty_attach", { alias: term.alias });
    if (typeof replay === "string" && replay !== "") {
      term.t.reset();
      term.t.write(bytesFromBase64(replay));
    }
  } catch (e) {
    term.open = false;
    $("term-msg").textContent = errText(e);
  }
  await refreshAudit();
}

// The core holds back a terminal's output while too much of it is unacknowledged, so the widget
// is never handed more than it can draw (it drops data past its own limit). Acks go out as
// writes are drawn, one at a time per alias; bytes drawn meanwhile ride on the next one.
var ptyAcks = {};

function ackDrawn(alias, bytes) {
  var ack = ptyAcks[alias] || (ptyAcks[alias] = { owed: 0, busy: false });
  ack.owed += bytes;
  if (!ack.busy) sendAck(alias, ack);
}

function sendAck(alias, ack) {
  if (ack.owed === 0) return;
  var bytes = ack.owed;
  ack.owed = 0;
  ack.busy = true;
  // A session that has ended refuses acks; nothing is left to hold back then.
  invoke("pty_ack", { alias: alias, bytes: bytes }).catch(function () {}).then(function () {
    ack.busy = false;
    sendAck(alias, ack);
  });
}

function onPtyData(p) {
  if (!term.t || !p || p.alias !== term.alias) return;
  var alias = p.alias;
  var bytes;
  try {
    bytes = bytesFromBase64(p.b64);
  } catch (e) {
    return; // Output that is not base64 is dropped.
  }
  term.t.write(bytes, function () {
    if (bytes.length) ackDrawn(alias, bytes.length);
  });
}

function onPtyExit(p) {
  if (!term.t || !p || p.alias !== term.alias) return;
  term.open = false;
  term.t.write("\r\n\x1b[33m[끝났습니다 · 코드 " + str(p.code) + "]\x1b[0m\r\n");
}

function wireTerminal() {
  listen("pty://data", onPtyData);
  listen("pty://exit", onPtyExit);
  listen("term-ready", function () {
    fillTermKinds();
  });
  on("term-open", "click", openTerminal);
  onTabShown("term", showTermTab);
}
