// 바노 켈모 page script, files tab: listing a folder, reading a file and the verdict of a path.
"use strict";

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
    el("div", "v", shownPath(d && d.path)),
    el("div", "k", shownPath(d && d.reason))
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
    var name = button("n linkish", (e.is_dir ? "📁 " : "📄 ") + shownPath(e.name));
    name.addEventListener("click", function () {
      $("path-input").value = str(e.path);
      openPath();
    });
    row.append(name);
    if (e.protected) row.append(el("span", "lock", "보호됨"));
    row.append(el("span", "sz", e.is_dir ? "" : sizeOf(e.size)));
    list.append(row);
  });
  box.replaceChildren(headCard("폴더", shownPath(result.path)), list);
  if (result.truncated) box.append(el("div", "k", "항목이 많아 일부만 보여드립니다."));
}

function showFile(box, result) {
  var key = "파일 " + sizeOf(result.bytes) + (result.truncated ? " (앞부분만)" : "");
  box.replaceChildren(headCard(key, shownPath(result.path)), el("pre", "filetext", result.text));
}

function wireFiles() {
  $("path-input").placeholder = posixSystem() ? "/home/... 전체 경로" : "C:\\Users\\... 전체 경로";
  on("path-open", "click", openPath);
  on("path-probe", "click", probePath);
  onEnter("path-input", openPath);
}
