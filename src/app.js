// 바노 켈모 page script, start-up and session: the first look at the core, the lock, sign-in and
// sign-out, the developer entry, and the wiring of every area. Loaded last: it starts the page.
"use strict";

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
    state.signedIn = true;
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

var markClicks = 0;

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

function locked() {
  return $("lock-overlay").classList.contains("on");
}

// The overlay that covers the page now, or null. The lock lies above the sign-in form.
function coveringOverlay() {
  if (locked()) return $("lock-overlay");
  var login = $("login-overlay");
  return login.classList.contains("on") ? login : null;
}

// Whatever an overlay covers can be neither clicked, focused nor reached with the keyboard.
// The sign-in form can lie under the lock too (an offline start shows both); it must not keep
// the focus or take typing that the user cannot see.
function shieldPage() {
  $("app").inert = coveringOverlay() !== null;
  $("login-overlay").inert = locked();
}

function tabStops(box) {
  var nodes = box.querySelectorAll("input, button, select, textarea, a[href], [tabindex]");
  return Array.prototype.filter.call(nodes, function (n) {
    return n.tabIndex >= 0 && !n.disabled && n.getClientRects().length > 0;
  });
}

// With the page behind inert, the browser's own Tab order runs out of the overlay to the
// window; Tab and Shift+Tab go round inside it instead.
function keepTabInOverlay(ev) {
  var box = coveringOverlay();
  if (!box) return;
  var stops = tabStops(box);
  var first = stops[0];
  var last = stops[stops.length - 1];
  var at = document.activeElement;
  var inside = box.contains(at);
  if (inside && at !== (ev.shiftKey ? first : last)) return;
  ev.preventDefault();
  if (stops.length) (ev.shiftKey ? last : first).focus();
}

function applySession(status) {
  var s = status && typeof status === "object" ? status : {};
  var ok = s.ok === true;
  var reason = str(s.reason);
  var offline = OFFLINE_WORDS.some(function (w) {
    return reason.indexOf(w) >= 0;
  });
  var lock = !ok && offline;
  var needsLogin = !ok && !offline;

  $("lock-overlay").classList.toggle("on", lock);
  shieldPage();
  placeServerRow();

  if (!ok) {
    var words = lockWords(reason);
    $("lock-title").textContent = words.title;
    $("lock-reason").textContent = words.line;
    showLastDenial();
  }
  if (needsLogin) {
    state.signedIn = false;
    clearAccount();
    showLogin();
  }
  if (ok) {
    state.signedIn = true;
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

// The address typed into the server field while it lies in the lock card, or "" (a blank
// field keeps the address, as in the sign-in form).
function lockServerAddress() {
  var row = $("server-row");
  if (row.hidden || !$("lock-overlay").contains(row)) return "";
  return $("server-input").value.trim();
}

async function retrySession() {
  var btn = $("lock-retry");
  btn.disabled = true;
  btn.textContent = "확인하는 중";
  $("lock-reason").textContent = "연결을 확인하는 중입니다.";
  try {
    var url = lockServerAddress();
    if (url) {
      try {
        await invoke("server_set_base", { url: url });
      } catch (e) {
        $("lock-reason").textContent = errText(e);
        return;
      }
    }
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
  shieldPage();
  // Statuses arrive again and again while signed out; never pull the focus out of a field
  // that the user is typing in.
  if (!overlay.contains(document.activeElement)) $("email").focus();
}

function hideLogin() {
  $("login-overlay").classList.remove("on");
  shieldPage();
}

// The server field belongs to the sign-in form, which is inert under the lock; there the
// field moves into the lock card, where a changed address is checked at once.
function placeServerRow() {
  var row = $("server-row");
  var home = locked() ? $("lock-overlay").querySelector(".modal") : $("login-form");
  if (row.parentNode === home) return;
  var focused = row.contains(document.activeElement);
  home.append(row);
  if (focused && locked()) $("server-input").focus();
}

function openDevMode() {
  state.devMode = true;
  placeServerRow();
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
    state.signedIn = true;
    hideLogin();
    $("input").focus();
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
  state.signedIn = false;
  clearAccount();
  $("conv-list").replaceChildren(el("div", "empty", "로그인하면 대화가 보입니다."));
  closeConversation();
  showLogin();
}

// Caught before any element sees them, so they work anywhere, the terminal included, and never
// reach a running program.
function onWindowKey(ev) {
  if (ev.ctrlKey && ev.shiftKey && (ev.key === "D" || ev.key === "d")) {
    ev.preventDefault();
    ev.stopPropagation();
    showLogin();
    openDevMode();
    return;
  }
  // WebKitGTK names Shift+Tab "Unidentified"; the key's code is still "Tab".
  var tab = ev.key === "Tab" || ev.code === "Tab";
  if (tab && !ev.ctrlKey && !ev.altKey && !ev.metaKey) keepTabInOverlay(ev);
}

function wireSession() {
  listen("session", applySession);
  on("lock-retry", "click", retrySession);
  on("login-form", "submit", signIn);
  on("login-mark", "click", function () {
    markClicks += 1;
    if (markClicks >= 5) openDevMode();
  });
  // A pre-filled address is replaced by what is typed, not added to. A click that focuses the
  // field would put the caret where it lands, so that click only focuses.
  on("server-input", "focus", function () {
    $("server-input").select();
  });
  on("server-input", "mousedown", function (ev) {
    if (document.activeElement === ev.target) return;
    ev.preventDefault();
    ev.target.focus();
  });
  on("server-input", "change", function () {
    if (lockServerAddress()) retrySession();
  });
  window.addEventListener("keydown", onWindowKey, true);
  on("logout", "click", signOut);
}

/* ---------- wiring ---------- */

function wire() {
  wireSession();
  wireChat();
  wireTerminal();
  wireSidebar();
  wireFiles();
  wireResearch();
  wireGuard();
}

wire();
boot();
