// 바노 켈모 page script, sidebar: the account line and usage meter, the approved folders with
// their switches and the guard summary, and the tab buttons.
"use strict";

/* ---------- account and usage ---------- */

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

// Nobody is signed in any more: the account line and the meter of the last one go.
function clearAccount() {
  $("who").textContent = "로그인 전";
  $("usage").textContent = "크레딧 —";
  $("usage").title = "";
  $("usage-bar").style.width = "0%";
}

/* ---------- approved folders ---------- */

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
  var name = el("div", "g-name", shownPath(fileName(root)));
  name.title = shownPath(root);
  // The path box runs right to left so a long path is cut at its start; the path itself
  // stays left to right inside, and with its controls drawn as escapes nothing in it can
  // turn that order around.
  var path = el("div", "g-path");
  path.title = shownPath(root);
  var inner = el("bdi", null, shownPath(root));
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
  await grantsChanged();
}

async function revokeGrant(id) {
  try {
    await invoke("grant_revoke", { id: id });
  } catch (e) {
    alertCard($("file-result"), errText(e));
  }
  await refreshGrants();
  await grantsChanged();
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
  await grantsChanged();
}

function wireSidebar() {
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
}
