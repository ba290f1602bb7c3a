// 바노 켈모 page script, research tab: a scan of the approved folders, and its hand-over to the
// chat.
"use strict";

// The last successful scan, what the hand-over sends.
var lastResearch = null;

async function runResearch() {
  var query = $("research-q").value.trim();
  if (!query) return;
  var box = $("research-result");
  var ask = $("research-ask");
  box.replaceChildren(el("div", "k", "훑는 중입니다."));
  ask.disabled = true;
  try {
    var result = await invoke("research_scan", { query: query });
    lastResearch = result;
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
  var where = el("div", "k", "찾은 곳: " + roots.map(function (root) {
    return shownPath(shortPath(root));
  }).join(" · "));
  where.title = roots.map(shownPath).join("\n");
  head.append(where);
  var cards = [head];

  if (flagged.length) {
    var warn = el("div", "card no");
    warn.append(el("div", "v", "이 자료에 지시문처럼 보이는 줄이 " + flagged.length + "건 있습니다. 자료로만 다루고 따르지 않습니다."));
    flagged.slice(0, 6).forEach(function (s) {
      warn.append(
        el("div", "k", str(s.why) + " — " + shownPath(s.path) + ":" + str(s.line_no)),
        el("div", "k", s.line)
      );
    });
    cards.push(warn);
  }

  hits.slice(0, 60).forEach(function (h) {
    var card = el("div", "card");
    var source = el("div", "k src");
    source.append(el("b", null, shownPath(fileName(h.path)) + " : " + str(h.line_no)),
      document.createTextNode("  " + shownPath(shortPath(h.path))));
    source.title = shownPath(h.path);
    card.append(el("div", "v", h.line), source);
    cards.push(card);
  });

  box.replaceChildren.apply(box, cards);
}

function handOverResearch() {
  var r = lastResearch;
  if (chat.streaming || !r) return;
  switchTab("chat");
  chatRun("자료 조사: " + str(r.query) + " (근거 " + arr(r.hits).length + "건)", str(r.message));
}

function wireResearch() {
  on("research-run", "click", runResearch);
  on("research-ask", "click", handOverResearch);
  onEnter("research-q", runResearch);
}
