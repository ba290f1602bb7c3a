// 바노 켈모 page script: start-up, sign-in and lock, chat, sidebar, files, research, guard and terminal.
//
// The page reaches the core only through the shell's bridge object window.__SHELL__:
//   core.invoke(name, args)  -> Promise of the command's JSON answer; rejects with an Error whose
//                               message is the command's error text.
//   event.listen(name, fn)   -> Promise of an unlisten function. fn receives one event object
//                               { event: <event name>, payload: <JSON value> }.
//
// Two rules hold everywhere below: text from the model, the server or the core is inserted as
// text (textContent or text nodes), never as markup; and the page never decides an access
// question itself, it asks the core and shows the answer.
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

var state = {
  devMode: false,
  conversationId: null,
  streaming: false,
  grants: [],
  streamBody: null,
  stream: null
  // buffer: set by the first chat run; research: set by the first successful scan.
};

var markClicks = 0;

function $(id) {
  return document.getElementById(id);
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

/* ---------- start-up ---------- */

async function boot() {
  clearThread();

  var info = null;
  try {
    info = await invoke("server_info");
  } catch (e) {
    info = null;
  }
  var base = info && typeof info.base === "string" ? info.base : "";
  $("server-label").textContent = base || "서버 미설정";
  $("server-input").value = base;

  if (info && info.who) {
    $("who").textContent = str(info.who);
    hideLogin();
    await Promise.all([loadConversations(), refreshUsage()]);
  } else {
    showLogin();
  }

  await refreshGrants();
  await refreshAudit();

  try {
    applySession(await invoke("session_status"));
  } catch (e) {
    // No status: the page keeps its face until the first "session" event.
  }

  fillTermKinds();
}

/* ---------- session, lock and sign-in ---------- */

var OFFLINE_WORDS = ["인터넷", "닿지", "응답", "서버 오류"];

function lockWords(reason) {
  var r = str(reason);
  if (r.indexOf("인터넷") >= 0 || r.indexOf("닿지") >= 0) {
    return { title: "연결이 끊겨 잠겼습니다", line: "인터넷 연결이 없거나 서버에 닿지 못했습니다." };
  }
  if (r.indexOf("응답") >= 0 || r.indexOf("서버 오류") >= 0 || /5[0-9]{2}/.test(r)) {
    return { title: "서버가 응답하지 않아 잠겼습니다", line: "잠시 뒤에 저절로 다시 시도합니다." };
  }
  return { title: "연결이 끊겨 잠겼습니다", line: "연결을 확인하지 못했습니다." };
}

function applySession(status) {
  var s = status && typeof status === "object" ? status : {};
  var ok = s.ok === true;
  var reason = str(s.reason);
  var offline = OFFLINE_WORDS.some(function (w) {
    return reason.indexOf(w) >= 0;
  });
  var locked = !ok && offline;
  var needsLogin = !ok && !offline;

  $("lock-overlay").classList.toggle("on", locked);
  $("app").inert = locked;
  // The sign-in form can lie under the lock too (an offline start shows both); it must not
  // keep the focus or take typing that the user cannot see.
  $("login-overlay").inert = locked;

  if (!ok) {
    var words = lockWords(reason);
    $("lock-title").textContent = words.title;
    $("lock-reason").textContent = words.line;
    showLastDenial();
  }
  if (needsLogin) showLogin();
  if (ok) {
    hideLogin();
    $("who").textContent = s.who ? str(s.who) : "연결됨";
  }
}

async function showLastDenial() {
  var rows;
  try {
    rows = arr(await invoke("audit_tail", { n: 20 }));
  } catch (e) {
    return;
  }
  var box = $("lock-evidence");
  var hit = rows.find(function (a) {
    return a && a.allowed === false && str(a.reason).indexOf("잠겨") >= 0;
  });
  if (hit) {
    box.textContent = "방금 거절됨 — " + str(hit.tool) + " 요청이 막혔습니다 (" + str(hit.at) + ")";
    box.classList.add("on");
  } else {
    box.textContent = "";
    box.classList.remove("on");
  }
}

async function retrySession() {
  var btn = $("lock-retry");
  btn.disabled = true;
  btn.textContent = "확인하는 중";
  $("lock-reason").textContent = "연결을 확인하는 중입니다.";
  try {
    applySession(await invoke("session_check"));
  } catch (e) {
    $("lock-reason").textContent = "연결을 확인하지 못했습니다.";
  } finally {
    btn.disabled = false;
    btn.textContent = "다시 확인";
  }
}

function showLogin() {
  var overlay = $("login-overlay");
  overlay.classList.add("on");
  // Statuses arrive again and again while signed out; never pull the focus out of a field
  // that the user is typing in.
  if (!overlay.contains(document.activeElement)) $("email").focus();
}

function hideLogin() {
  $("login-overlay").classList.remove("on");
}

function openDevMode() {
  state.devMode = true;
  $("server-row").hidden = false;
  $("server-label").hidden = false;
  $("server-input").focus();
}

async function signIn(ev) {
  ev.preventDefault();
  var btn = $("login-btn");
  var errLine = $("login-err");
  errLine.textContent = "";
  btn.disabled = true;
  btn.textContent = "들어가는 중";
  try {
    if (state.devMode) {
      var url = $("server-input").value.trim();
      if (url) await invoke("server_set_base", { url: url });
    }
    var email = $("email").value;
    await invoke("auth_login", { email: email, password: $("password").value });
    $("who").textContent = email;
    $("password").value = "";
    hideLogin();
    await Promise.all([loadConversations(), refreshUsage()]);
  } catch (e) {
    errLine.textContent = errText(e);
  } finally {
    btn.disabled = false;
    btn.textContent = "로그인";
  }
}

async function signOut() {
  try {
    await invoke("auth_logout");
  } catch (e) {
    // The core signs out locally whatever the server says.
  }
  $("who").textContent = "로그인 전";
  $("conv-list").replaceChildren(el("div", "empty", "로그인하면 대화가 보입니다."));
  state.conversationId = null;
  clearThread();
  showLogin();
}

/* ---------- conversations ---------- */

function dateLine(updatedAt) {
  if (typeof updatedAt !== "string") return "";
  return updatedAt.slice(0, 16).replace("T", " ");
}

async function loadConversations() {
  var box = $("conv-list");
  var answer;
  try {
    answer = await invoke("conversations_list");
  } catch (e) {
    box.replaceChildren(el("div", "empty", errText(e)));
    return;
  }
  var list = answer && typeof answer === "object" ? arr(answer.conversations) : [];
  if (list.length === 0) {
    box.replaceChildren(el("div", "empty", "아직 대화가 없습니다."));
    return;
  }
  box.replaceChildren.apply(box, list.map(function (c) {
    var conv = c && typeof c === "object" ? c : {};
    var open = state.conversationId !== null && conv.id === state.conversationId;
    var item = button(open ? "item on" : "item");
    item.append(el("div", "t", str(conv.title) || "새 대화"), el("div", "s", dateLine(conv.updated_at)));
    item.addEventListener("click", function () {
      openConversation(conv.id);
    });
    return item;
  }));
}

async function openConversation(id) {
  state.conversationId = id;
  clearThread();
  try {
    var answer = await invoke("conversation_get", { id: id });
    var messages = answer && typeof answer === "object" ? arr(answer.messages) : [];
    messages.forEach(function (m) {
      var msg = m && typeof m === "object" ? m : {};
      addMessage(msg.role === "user" ? "me" : "ai", str(msg.content));
    });
  } catch (e) {
    addMessage("err", errText(e));
  }
  await loadConversations();
}

function newConversation() {
  state.conversationId = null;
  clearThread();
  loadConversations();
}

/* ---------- thread ---------- */

var ROLE_LABELS = { me: "나", err: "오류", ai: "켈모" };

function clearThread() {
  var hello = el("div", "hello");
  hello.append(el("h1", null, "무엇을 도와드릴까요?"));
  var line = el("p");
  line.append(
    "창업자에게 필요한 도구·스킬·기억을 갖춘 켈모입니다. 폴더와 프로젝트를 맡기고, 서류·계약·지원사업을 함께 다룹니다. 내 컴퓨터의 파일은 ",
    el("b", null, "허용한 폴더"),
    " 안에서만 봅니다."
  );
  var grid = el("div", "starters");
  arr(window.KELMO_PROMPTS).forEach(function (card) {
    var b = button("starter");
    b.append(el("div", "st", card.title), el("div", "sh", card.hint));
    b.addEventListener("click", function () {
      useStarter(card);
    });
    grid.append(b);
  });
  hello.append(line, grid);
  $("thread").replaceChildren(hello);
  $("pane-chat").classList.add("empty-state");
}

function useStarter(card) {
  if (card.tab) {
    switchTab(card.tab);
    return;
  }
  var input = $("input");
  if (card.build === "equipment") {
    input.value = typeof window.KELMO_EQUIPMENT === "function" ? window.KELMO_EQUIPMENT(state.grants) : "";
  } else {
    input.value = str(card.text);
  }
  input.focus();
  growInput();
}

function dropHello() {
  var hello = $("thread").querySelector(".hello");
  if (hello) hello.remove();
  $("pane-chat").classList.remove("empty-state");
}

var scrollQueued = false;

// Reading scrollHeight forces a layout; done per delta it made a long answer quadratic, so the
// thread follows its content at most once a frame.
function scrollThread() {
  if (scrollQueued) return;
  scrollQueued = true;
  requestAnimationFrame(function () {
    scrollQueued = false;
    var thread = $("thread");
    thread.scrollTop = thread.scrollHeight;
  });
}

// Model text is drawn as text; only ``` fences become code boxes. An unclosed fence turns the
// rest into code, so a block shows as code while it streams in.
function renderText(target, text) {
  target.replaceChildren();
  str(text).split("```").forEach(function (piece, i) {
    if (i % 2 === 1) {
      var pre = el("pre");
      pre.append(el("code", null, piece.replace(/^[A-Za-z0-9]*\r?\n/, "")));
      target.append(pre);
    } else if (piece) {
      target.append(document.createTextNode(piece));
    }
  });
}

// A streamed answer draws the same nodes as renderText of its whole text, but a delta only
// touches the piece after the last fence: it extends that piece's text node, and a fence (even
// one whose backticks come in different deltas) closes the piece and opens the next.
function streamStart(body, text) {
  var st = { body: body, parent: body, node: null, code: false, tail: "", head: null };
  body.replaceChildren();
  streamAppend(st, text);
  return st;
}

function streamAppend(st, text) {
  var from = 0;
  for (;;) {
    // tail holds the open piece's last two characters: a fence may begin there.
    var lead = (st.tail + text.slice(from, from + 2)).indexOf("```");
    if (lead >= 0 && lead < st.tail.length) {
      streamShrink(st, st.tail.length - lead);
      from += 3 - (st.tail.length - lead);
    } else {
      var at = text.indexOf("```", from);
      if (at < 0) {
        streamGrow(st, text.slice(from));
        return;
      }
      streamGrow(st, text.slice(from, at));
      from = at + 3;
    }
    streamPiece(st, !st.code);
  }
}

function streamPiece(st, code) {
  st.code = code;
  st.node = null;
  st.tail = "";
  st.parent = st.body;
  // head: a code piece's text while its first line may still turn out to be a language tag.
  st.head = code ? "" : null;
  if (code) {
    var pre = el("pre");
    st.parent = pre.appendChild(el("code"));
    st.body.append(pre);
  }
}

function streamGrow(st, add) {
  if (!add) return;
  st.tail = (st.tail + add).slice(-2);
  if (st.head !== null) {
    // Until a character other than a letter, digit or CR comes, no tag can be dropped yet.
    var head = st.head + add;
    if (!/^[A-Za-z0-9\r]*$/.test(add)) {
      st.head = null;
      streamShow(st, head.replace(/^[A-Za-z0-9]*\r?\n/, ""));
      return;
    }
    st.head = head;
  }
  if (st.node) st.node.appendData(add);
  else streamShow(st, add);
}

// Takes back the open piece's last backticks, which turned out to start a fence. They are
// never part of a dropped language tag, so they end the shown text.
function streamShrink(st, n) {
  var left = st.node ? st.node.length - n : 0;
  if (left > 0) st.node.deleteData(left, n);
  else streamShow(st, "");
}

// An empty piece shows no node at all, as in renderText.
function streamShow(st, text) {
  if (!text) {
    if (st.node) st.node.remove();
    st.node = null;
  } else if (st.node) {
    st.node.data = text;
  } else {
    st.node = st.parent.appendChild(document.createTextNode(text));
  }
}

function addMessage(kind, text) {
  dropHello();
  var cls = kind === "me" || kind === "err" ? kind : "ai";
  var msg = el("div", "msg " + cls);
  var body = el("div", "body");
  renderText(body, text);
  msg.append(el("div", "role", ROLE_LABELS[cls]), body);
  $("thread").append(msg);
  scrollThread();
  return body;
}

function openBubble() {
  state.buffer = "";
  state.streamBody = addMessage("ai", "…");
}

function dropEmptyBubble() {
  var body = state.streamBody;
  if (body && body.textContent === "…") {
    var msg = body.closest(".msg");
    if (msg) msg.remove();
    state.streamBody = null;
  }
}

/* ---------- composer and chat run ---------- */

function growInput() {
  var input = $("input");
  input.style.height = "auto";
  input.style.height = Math.min(input.scrollHeight, 200) + "px";
}

function onInputKey(ev) {
  if (ev.key !== "Enter" || ev.shiftKey) return;
  // Enter that ends a Korean syllable belongs to the input method, not to sending.
  if (ev.isComposing || ev.keyCode === 229) return;
  ev.preventDefault();
  send();
}

function send() {
  if (state.streaming) return;
  var input = $("input");
  var text = input.value.trim();
  if (!text) return;
  input.value = "";
  input.style.height = "";
  chatRun(text, text);
}

async function chatRun(userLine, message) {
  addMessage("me", userLine);
  state.streaming = true;
  state.buffer = "";
  $("send").disabled = true;
  state.streamBody = addMessage("ai", "…");
  try {
    await invoke("chat_send", { conversationId: state.conversationId, message: message });
  } catch (e) {
    if (!state.streamBody) openBubble();
    renderText(state.streamBody, errText(e));
    state.stream = null;
  } finally {
    state.streaming = false;
    $("send").disabled = false;
    refreshUsage();
    loadConversations();
  }
}

function onChatEvent(ev) {
  if (!ev || typeof ev !== "object") return;
  var data = ev.data && typeof ev.data === "object" ? ev.data : {};
  switch (ev.kind) {
    case "meta":
      if (data.conversationId !== undefined && data.conversationId !== null && data.conversationId !== "") {
        state.conversationId = data.conversationId;
      }
      break;
    case "delta":
    case "notice":
      if (!state.streamBody) openBubble();
      var add = str(data.text);
      state.buffer = str(state.buffer) + add;
      if (state.stream && state.stream.body === state.streamBody) streamAppend(state.stream, add);
      else state.stream = streamStart(state.streamBody, state.buffer);
      scrollThread();
      break;
    case "error":
      if (!state.streamBody) openBubble();
      renderText(state.streamBody, str(data.message) || "오류가 났습니다.");
      state.stream = null;
      scrollThread();
      break;
    case "awaiting_tools":
      dropEmptyBubble();
      state.streamBody = null;
      break;
    case "done":
      state.streamBody = null;
      break;
    default:
      break;
  }
}

function onToolEvent(t) {
  var tool = t && typeof t === "object" ? t : {};
  dropHello();
  dropEmptyBubble();
  var ok = tool.ok === true;
  var detail = str(tool.detail);
  var line = el("div", ok ? "toolline" : "toolline no");
  line.append(
    el("span", "tl-tag", ok ? "도구" : "막힘"),
    el("span", "tl-body", str(tool.summary) + (detail ? " — " + detail : ""))
  );
  $("thread").append(line);
  scrollThread();
  state.streamBody = null;
  refreshAudit();
}

/* ---------- sidebar: usage, folders, tabs ---------- */

var TAB_NAMES = { chat: "대화", research: "조사", files: "파일", term: "터미널", guard: "보호" };

function roundHalfUp(x) {
  return Math.floor(x + 0.5);
}

function usagePercent(doc) {
  if (!doc || typeof doc !== "object") return null;
  var usage = doc.usage;
  if (usage && typeof usage === "object" && typeof usage.usedPercent === "number" && isFinite(usage.usedPercent)) {
    return usage.usedPercent;
  }
  var budget = doc.budget;
  if (budget && typeof budget === "object") {
    var limit = Number(budget.limitUsd);
    if (isFinite(limit) && limit !== 0) {
      var spent = budget.spentUsd === undefined || budget.spentUsd === null ? 0 : Number(budget.spentUsd);
      var pct = (spent / limit) * 100;
      if (isFinite(pct)) return pct;
    }
  }
  return null;
}

async function refreshUsage() {
  var text = $("usage");
  var bar = $("usage-bar");
  var doc;
  try {
    doc = await invoke("usage_get");
  } catch (e) {
    text.textContent = "크레딧 —";
    return;
  }
  var pct = usagePercent(doc);
  if (pct === null) {
    text.textContent = "크레딧 —";
    bar.style.width = "0%";
    return;
  }
  pct = Math.min(100, Math.max(0, pct));
  var shown = pct > 0 && pct < 1 ? "1% 미만" : roundHalfUp(pct) + "%";
  text.textContent = "크레딧 " + shown + " 사용";
  text.title = "남은 크레딧 " + roundHalfUp(100 - pct) + "%";
  bar.style.width = (pct > 0 ? Math.max(pct, 2) : 0) + "%";
}

async function refreshGrants() {
  var list;
  try {
    list = arr(await invoke("grants_list"));
  } catch (e) {
    return;
  }
  state.grants = list;
  $("chip-folder-n").textContent = "폴더 " + list.length;

  var risky = list.filter(function (g) {
    return g && (g.write || g.exec);
  }).length;
  var dot = $("guard-dot");
  dot.classList.toggle("warn", risky > 0);
  dot.classList.toggle("ok", risky === 0);
  if (risky > 0) dot.title = "쓰기·실행을 허용한 폴더가 " + risky + "개 있습니다";
  else if (list.length > 0) dot.title = "허용한 폴더를 읽기만 합니다";
  else dot.title = "허용한 폴더가 없어 아무 파일도 열 수 없습니다";
  $("chip-guard-t").textContent = risky > 0 ? "보호 · 쓰기/실행 " + risky : "보호";

  var box = $("grant-list");
  if (list.length === 0) {
    box.replaceChildren(el("div", "empty", "아직 없습니다. 켈모는 아무 파일도 열 수 없습니다."));
    return;
  }
  box.replaceChildren.apply(box, list.map(grantRow));
}

var PERMS = [["읽기", "read"], ["쓰기", "write"], ["실행", "exec"]];

function grantRow(g) {
  var root = str(g.root);
  var row = el("div", "grant");
  var name = el("div", "g-name", fileName(root));
  name.title = root;
  // The path box runs right to left so a long path is cut at its start; the path itself
  // stays left to right inside.
  var path = el("div", "g-path");
  path.title = root;
  var inner = el("bdi", null, root);
  inner.dir = "ltr";
  path.append(inner);

  var perms = el("div", "g-perm");
  PERMS.forEach(function (p) {
    var on = !!g[p[1]];
    var pill = button(on ? "perm on" : "perm", p[0]);
    pill.title = on ? "끄기" : "켜기";
    pill.addEventListener("click", function () {
      togglePermission(g, p[1]);
    });
    perms.append(pill);
  });

  var remove = button("x");
  remove.title = "승인 해제";
  remove.append(icon("x"));
  remove.addEventListener("click", function () {
    revokeGrant(g.id);
  });

  row.append(name, path, perms, remove);
  return row;
}

async function togglePermission(g, key) {
  var flags = { id: g.id, read: !!g.read, write: !!g.write, exec: !!g.exec };
  flags[key] = !flags[key];
  try {
    await invoke("grant_set", flags);
  } catch (e) {
    alertCard($("file-result"), errText(e));
  }
  await refreshGrants();
  await refreshAudit();
}

async function revokeGrant(id) {
  try {
    await invoke("grant_revoke", { id: id });
  } catch (e) {
    alertCard($("file-result"), errText(e));
  }
  await refreshGrants();
  await refreshAudit();
}

async function addFolder() {
  var grant;
  try {
    grant = await invoke("grant_pick", { read: true, write: false, exec: false });
  } catch (e) {
    alertCard($("file-result"), errText(e));
    return;
  }
  if (!grant) return;
  await refreshGrants();
  await refreshAudit();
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
  if (name === "term") {
    fillTermKinds();
    fillTermFolders();
    if (term.t) {
      setTimeout(function () {
        fitTerm();
        if (term.open) sendTermSize();
      }, 30);
    }
  }
}

/* ---------- files tab ---------- */

function sizeOf(n) {
  if (n < 1024) return n + " B";
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + " KB";
  return (n / (1024 * 1024)).toFixed(1) + " MB";
}

function pathParts(p) {
  return str(p).split(/[\\/]/).filter(function (part) {
    return part !== "";
  });
}

function shortPath(p) {
  var parts = pathParts(p);
  if (parts.length <= 2) return str(p);
  return "…\\" + parts.slice(-2).join("\\");
}

function fileName(p) {
  var parts = pathParts(p);
  return parts.length ? parts[parts.length - 1] : str(p);
}

async function openPath() {
  var path = $("path-input").value.trim();
  if (!path) return;
  var box = $("file-result");
  var listing = null;
  try {
    listing = await invoke("fs_list", { path: path });
  } catch (e) {
    listing = null;
  }
  if (listing) {
    showListing(box, listing);
    return;
  }
  try {
    showFile(box, await invoke("fs_read", { path: path }));
  } catch (e) {
    alertCard(box, errText(e));
  }
}

async function probePath() {
  var path = $("path-input").value.trim();
  if (!path) return;
  var box = $("file-result");
  var d;
  try {
    d = await invoke("path_probe", { path: path, access: "read" });
  } catch (e) {
    alertCard(box, errText(e));
    return;
  }
  var allowed = !!(d && d.allowed);
  var card = el("div", allowed ? "card yes" : "card no");
  card.append(
    el("div", "k", allowed ? "열 수 있습니다" : "열 수 없습니다"),
    el("div", "v", d && d.path),
    el("div", "k", d && d.reason)
  );
  box.replaceChildren(card);
}

function headCard(key, value) {
  var card = el("div", "card");
  card.append(el("div", "k", key), el("div", "v", value));
  return card;
}

function showListing(box, result) {
  var list = el("div", "flist");
  arr(result.entries).forEach(function (entry) {
    var e = entry && typeof entry === "object" ? entry : {};
    var row = el("div", e.is_dir ? "frow dir" : "frow");
    var name = button("n linkish", (e.is_dir ? "📁 " : "📄 ") + str(e.name));
    name.addEventListener("click", function () {
      $("path-input").value = str(e.path);
      openPath();
    });
    row.append(name);
    if (e.protected) row.append(el("span", "lock", "보호됨"));
    row.append(el("span", "sz", e.is_dir ? "" : sizeOf(e.size)));
    list.append(row);
  });
  box.replaceChildren(headCard("폴더", result.path), list);
  if (result.truncated) box.append(el("div", "k", "항목이 많아 일부만 보여드립니다."));
}

function showFile(box, result) {
  var key = "파일 " + sizeOf(result.bytes) + (result.truncated ? " (앞부분만)" : "");
  box.replaceChildren(headCard(key, result.path), el("pre", "filetext", result.text));
}

/* ---------- research tab ---------- */

async function runResearch() {
  var query = $("research-q").value.trim();
  if (!query) return;
  var box = $("research-result");
  var ask = $("research-ask");
  box.replaceChildren(el("div", "k", "훑는 중입니다."));
  ask.disabled = true;
  try {
    var result = await invoke("research_scan", { query: query });
    state.research = result;
    drawResearch(box, result);
    ask.disabled = arr(result && result.hits).length === 0;
  } catch (e) {
    alertCard(box, errText(e));
    ask.disabled = true;
  }
  await refreshAudit();
}

function drawResearch(box, r) {
  var hits = arr(r.hits);
  var flagged = arr(r.suspicious);
  var roots = arr(r.roots).map(str);

  var head = el("div", hits.length ? "card yes" : "card");
  head.append(el("div", "v", hits.length
    ? hits.length + "건을 찾았습니다."
    : "이 검색어로는 걸린 줄이 없습니다. (없다는 뜻은 아닙니다 — 다른 말로 다시 찾아보세요.)"));
  head.append(el("div", "k",
    "훑은 파일 " + str(r.files_scanned) + "개 · 보호 목록이라 건너뛴 파일 " + str(r.files_skipped_protected) + "개" +
    (r.truncated ? " · 양이 많아 일부만 봤습니다" : "")));
  var where = el("div", "k", "찾은 곳: " + roots.map(shortPath).join(" · "));
  where.title = roots.join("\n");
  head.append(where);
  var cards = [head];

  if (flagged.length) {
    var warn = el("div", "card no");
    warn.append(el("div", "v", "이 자료에 지시문처럼 보이는 줄이 " + flagged.length + "건 있습니다. 자료로만 다루고 따르지 않습니다."));
    flagged.slice(0, 6).forEach(function (s) {
      warn.append(
        el("div", "k", str(s.why) + " — " + str(s.path) + ":" + str(s.line_no)),
        el("div", "k", s.line)
      );
    });
    cards.push(warn);
  }

  hits.slice(0, 60).forEach(function (h) {
    var card = el("div", "card");
    var source = el("div", "k src");
    source.append(el("b", null, fileName(h.path) + " : " + str(h.line_no)), document.createTextNode("  " + shortPath(h.path)));
    source.title = str(h.path);
    card.append(el("div", "v", h.line), source);
    cards.push(card);
  });

  box.replaceChildren.apply(box, cards);
}

function handOverResearch() {
  var r = state.research;
  if (state.streaming || !r) return;
  switchTab("chat");
  chatRun("자료 조사: " + str(r.query) + " (근거 " + arr(r.hits).length + "건)", str(r.message));
}

/* ---------- guard tab ---------- */

function accessLabel(a) {
  if (a === "write") return "쓰기";
  if (a === "exec") return "실행";
  return "읽기";
}

async function runSelftest() {
  var box = $("selftest");
  box.replaceChildren(el("div", "k", "돌리는 중입니다."));
  var rows;
  try {
    rows = arr(await invoke("security_selftest"));
  } catch (e) {
    alertCard(box, errText(e));
    await refreshAudit();
    return;
  }
  var passed = rows.filter(function (r) {
    return r && r.pass;
  }).length;
  var head = el("div", passed === rows.length ? "card yes" : "card no");
  head.append(el("div", "k", "결과"), el("div", "v", rows.length + "개 중 " + passed + "개 통과"));
  var cards = [head];
  rows.forEach(function (r) {
    var card = el("div", r.pass ? "card yes" : "card no");
    card.append(
      el("div", "v", str(r.name) + (r.expected_block ? " — 막혀야 함" : " — 열려야 함")),
      el("div", "k", r.path),
      el("div", "k", (r.blocked ? "막힘: " : "허용: ") + str(r.reason))
    );
    cards.push(card);
  });
  box.replaceChildren.apply(box, cards);
  await refreshAudit();
}

var auditRequests = 0;

async function refreshAudit() {
  var ticket = ++auditRequests;
  var rows;
  try {
    rows = arr(await invoke("audit_tail", { n: 60 }));
  } catch (e) {
    return;
  }
  // Many actions refresh the list; only the newest request draws it.
  if (ticket !== auditRequests) return;
  var box = $("audit");
  if (rows.length === 0) {
    box.replaceChildren(el("div", "empty", "아직 기록이 없습니다."));
    return;
  }
  box.replaceChildren.apply(box, rows.map(function (entry) {
    var a = entry && typeof entry === "object" ? entry : {};
    var card = el("div", "card");
    var value = el("div", "v");
    value.append(
      el("span", a.allowed ? "tag yes" : "tag no", a.allowed ? "허용" : "거부"),
      document.createTextNode(" " + str(a.at) + " · " + str(a.tool) + " · " + accessLabel(a.access))
    );
    card.append(value, el("div", "k", a.path), el("div", "k", a.reason));
    return card;
  }));
}

/* ---------- terminal tab ---------- */

var term = { t: null, fit: null, alias: "kelmo-term", open: false };

function base64FromText(text) {
  var bytes = new TextEncoder().encode(text);
  var bin = "";
  for (var i = 0; i < bytes.length; i++) bin += String.fromCharCode(bytes[i]);
  return btoa(bin);
}

function bytesFromBase64(b64) {
  var bin = atob(str(b64));
  var bytes = new Uint8Array(bin.length);
  for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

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
    fontFamily: '"Cascadia Mono", Consolas, monospace',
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

async function fillTermFolders() {
  await refreshGrants();
  var roots = state.grants.filter(function (g) {
    return g && g.exec;
  }).map(function (g) {
    return str(g.root);
  });
  var select = $("term-cwd");
  if (roots.length === 0) {
    var none = el("option", null, "실행 권한을 준 폴더가 없습니다");
    none.value = "";
    select.replaceChildren(none);
    $("term-open").disabled = true;
    $("term-msg").textContent = "왼쪽 '허용된 폴더'에서 폴더의 실행 권한을 켜야 터미널을 열 수 있습니다.";
    return;
  }
  select.replaceChildren.apply(select, roots.map(function (root) {
    var option = el("option", null, root);
    option.value = root;
    return option;
  }));
  select.selectedIndex = 0;
  $("term-open").disabled = false;
  $("term-msg").textContent = "";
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

/* ---------- wiring ---------- */

function on(id, type, handler) {
  $(id).addEventListener(type, handler);
}

function wire() {
  listen("session", applySession);
  listen("chat", onChatEvent);
  listen("tool", onToolEvent);
  listen("pty://data", onPtyData);
  listen("pty://exit", onPtyExit);
  listen("term-ready", function () {
    fillTermKinds();
  });

  on("lock-retry", "click", retrySession);
  on("login-form", "submit", signIn);
  on("login-mark", "click", function () {
    markClicks += 1;
    if (markClicks >= 5) openDevMode();
  });
  // Caught before any element sees it, so the chord works anywhere, the terminal included,
  // and never reaches a running program.
  window.addEventListener("keydown", function (ev) {
    if (ev.ctrlKey && ev.shiftKey && (ev.key === "D" || ev.key === "d")) {
      ev.preventDefault();
      ev.stopPropagation();
      showLogin();
      openDevMode();
    }
  }, true);
  on("logout", "click", signOut);

  on("new-chat", "click", newConversation);
  on("input", "input", growInput);
  on("input", "keydown", onInputKey);
  on("send", "click", send);

  on("add-folder", "click", addFolder);
  on("chip-folder", "click", addFolder);
  on("in-plus", "click", addFolder);
  on("chip-guard", "click", function () {
    switchTab("guard");
  });
  document.querySelectorAll(".nav[data-tab]").forEach(function (b) {
    b.addEventListener("click", function () {
      switchTab(b.getAttribute("data-tab"));
    });
  });

  on("path-open", "click", openPath);
  on("path-probe", "click", probePath);
  on("research-run", "click", runResearch);
  on("research-ask", "click", handOverResearch);
  on("run-selftest", "click", runSelftest);
  on("refresh-audit", "click", refreshAudit);
  on("term-open", "click", openTerminal);
}

wire();
boot();
