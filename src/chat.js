// 바노 켈모 page script, chat: the conversation list, the thread, the composer, and the chat run
// with its events. The model's text is drawn by stream.js.
"use strict";

// The open conversation and the run in it; no other area writes these.
var chat = {
  conversationId: null,
  streaming: false,
  // runLeft: the user left the running chat's view (new chat, another conversation, sign-out);
  // that run's later events are not drawn.
  runLeft: false,
  // answer: the running answer's text; streamBody: the bubble it is drawn into; stream: the
  // streamed drawing of it there.
  answer: null,
  streamBody: null,
  stream: null
};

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
  drawKeyed(box, list.map(conversationView), function (view) {
    // The id's type too: the item opens the conversation by this very id.
    return JSON.stringify([typeof view.id, view.id, view.title, view.date, view.open]);
  }, conversationItem);
}

function conversationView(c) {
  var conv = c && typeof c === "object" ? c : {};
  return {
    id: conv.id,
    title: str(conv.title) || "새 대화",
    date: dateLine(conv.updated_at),
    open: chat.conversationId !== null && conv.id === chat.conversationId
  };
}

function conversationItem(view) {
  var item = button(view.open ? "item on" : "item");
  item.append(el("div", "t", view.title), el("div", "s", view.date));
  item.addEventListener("click", function () {
    openConversation(view.id);
  });
  return item;
}

async function openConversation(id) {
  leaveRun();
  chat.conversationId = id;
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

// The view shows no conversation: a fresh one starts with the next message.
function closeConversation() {
  leaveRun();
  chat.conversationId = null;
  clearThread();
}

function newConversation() {
  closeConversation();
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

// The answer's text so far, kept to draw it anew after an error. Deltas are joined in flat
// pieces: a string grown one delta at a time is a chain of as many small strings.
function answerText() {
  return { pieces: [], parts: [] };
}

function answerAdd(answer, add) {
  answer.parts.push(add);
  if (answer.parts.length >= 1024) {
    answer.pieces.push(answer.parts.join(""));
    answer.parts = [];
  }
}

function answerWhole(answer) {
  return answer.pieces.join("") + answer.parts.join("");
}

// The running answer's stream ends here: what waits is drawn, and nothing more comes to it.
function dropStream() {
  if (chat.stream) streamFlush(chat.stream);
  chat.stream = null;
}

// The answer is whole: its text and the stream's hold on its nodes go, so a finished answer
// is kept only as the nodes it drew.
function endAnswer() {
  dropStream();
  chat.answer = null;
  chat.streamBody = null;
}

function openBubble() {
  chat.answer = answerText();
  chat.streamBody = addMessage("ai", "…");
}

function dropEmptyBubble() {
  var body = chat.streamBody;
  if (body && body.textContent === "…") {
    var msg = body.closest(".msg");
    if (msg) msg.remove();
    chat.streamBody = null;
  }
}

/* ---------- composer and chat run ---------- */

function growInput() {
  var input = $("input");
  input.style.height = "auto";
  input.style.height = Math.min(input.scrollHeight, 200) + "px";
}

function onInputKey(ev) {
  if (!plainEnter(ev)) return;
  ev.preventDefault();
  send();
}

function send() {
  if (chat.streaming) return;
  var input = $("input");
  var text = input.value.trim();
  if (!text) return;
  input.value = "";
  input.style.height = "";
  chatRun(text, text);
}

async function chatRun(userLine, message) {
  addMessage("me", userLine);
  chat.streaming = true;
  chat.runLeft = false;
  chat.answer = answerText();
  $("send").disabled = true;
  chat.streamBody = addMessage("ai", "…");
  try {
    await invoke("chat_send", { conversationId: chat.conversationId, message: message });
  } catch (e) {
    if (!chat.runLeft) {
      if (!chat.streamBody) openBubble();
      dropStream();
      renderText(chat.streamBody, errText(e));
    }
  } finally {
    chat.streaming = false;
    $("send").disabled = false;
    refreshUsage();
    // A run the user left is found in its own conversation through the list.
    loadConversations();
  }
}

// The view and conversationId belong to another chat now: the running one's later events
// (its meta above all, which would send the next message into the old conversation) are
// dropped until the next run starts.
function leaveRun() {
  if (chat.streaming) chat.runLeft = true;
  chat.streamBody = null;
  dropStream();
}

function onChatEvent(ev) {
  if (!ev || typeof ev !== "object" || chat.runLeft) return;
  var data = ev.data && typeof ev.data === "object" ? ev.data : {};
  switch (ev.kind) {
    case "meta":
      if (data.conversationId !== undefined && data.conversationId !== null && data.conversationId !== "") {
        chat.conversationId = data.conversationId;
      }
      break;
    case "delta":
    case "notice":
      if (!chat.streamBody) openBubble();
      var add = str(data.text);
      if (!chat.answer) chat.answer = answerText();
      answerAdd(chat.answer, add);
      if (chat.stream && chat.stream.body === chat.streamBody) streamAppend(chat.stream, add);
      else {
        dropStream();
        chat.stream = streamStart(chat.streamBody, answerWhole(chat.answer));
      }
      scrollThread();
      break;
    case "error":
      if (!chat.streamBody) openBubble();
      dropStream();
      renderText(chat.streamBody, str(data.message) || "오류가 났습니다.");
      scrollThread();
      break;
    case "awaiting_tools":
      dropEmptyBubble();
      endAnswer();
      break;
    case "done":
      endAnswer();
      break;
    default:
      break;
  }
}

function onToolEvent(t) {
  if (chat.runLeft) {
    refreshAudit();
    return;
  }
  var tool = t && typeof t === "object" ? t : {};
  dropHello();
  dropEmptyBubble();
  var ok = tool.ok === true;
  var detail = str(tool.detail);
  var line = el("div", ok ? "toolline" : "toolline no");
  line.append(
    el("span", "tl-tag", ok ? "도구" : "막힘"),
    // The summary quotes the path the assistant asked for: drawn with the path escapes.
    el("span", "tl-body", shownPath(tool.summary) + (detail ? " — " + detail : ""))
  );
  $("thread").append(line);
  scrollThread();
  endAnswer();
  refreshAudit();
}

function wireChat() {
  listen("chat", onChatEvent);
  listen("tool", onToolEvent);
  on("new-chat", "click", newConversation);
  on("input", "input", growInput);
  on("input", "keydown", onInputKey);
  on("send", "click", send);
}
