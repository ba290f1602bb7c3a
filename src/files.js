// 바노 켈모 page script, work tabs: files (listing, reading and the verdict of a path), research
// (a scan of the approved folders handed over to the chat) and guard (self-test and activity).
"use strict";

/* ---------- files tab ---------- */

function sizeOf(n) {
  if (n < 1024) return n + " B";
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + " KB";
  return (n / (1024 * 1024)).toFixed(1) + " MB";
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

// Enter in a field does what its first button does.
function onEnter(id, action) {
  on(id, "keydown", function (ev) {
    if (!plainEnter(ev)) return;
    ev.preventDefault();
    action();
  });
}

function wireTabs() {
  $("path-input").placeholder = posixSystem() ? "/home/... 전체 경로" : "C:\\Users\\... 전체 경로";
  on("path-open", "click", openPath);
  on("path-probe", "click", probePath);
  onEnter("path-input", openPath);
  on("research-run", "click", runResearch);
  on("research-ask", "click", handOverResearch);
  onEnter("research-q", runResearch);
  on("run-selftest", "click", runSelftest);
  on("refresh-audit", "click", refreshAudit);
}
