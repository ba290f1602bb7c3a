// 바노 켈모 page script, guard tab: the security self-test and the activity log.
"use strict";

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
      el("div", "k", shownPath(r.path)),
      el("div", "k", (r.blocked ? "막힘: " : "허용: ") + shownPath(r.reason))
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
  drawKeyed(box, rows.map(auditView), JSON.stringify, auditCard);
}

// What one card draws: verdict, line, path and reason.
function auditView(entry) {
  var a = entry && typeof entry === "object" ? entry : {};
  // A reason may quote a folder or the words of a search.
  return [!!a.allowed, " " + str(a.at) + " · " + str(a.tool) + " · " + accessLabel(a.access), shownPath(a.path), shownPath(a.reason)];
}

function auditCard(view) {
  var card = el("div", "card");
  var value = el("div", "v");
  value.append(el("span", view[0] ? "tag yes" : "tag no", view[0] ? "허용" : "거부"), document.createTextNode(view[1]));
  card.append(value, el("div", "k", view[2]), el("div", "k", view[3]));
  return card;
}

function wireGuard() {
  on("run-selftest", "click", runSelftest);
  on("refresh-audit", "click", refreshAudit);
  // Every change of a grant is logged.
  onGrantsChanged(refreshAudit);
}
