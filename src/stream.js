// 바노 켈모 page script, model text: how the model's text is drawn, whole (renderText) or as it
// streams in, delta by delta, into the same nodes renderText would make of the whole.
"use strict";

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

// A streamed answer draws what renderText of its whole text draws, but a delta only touches the
// piece after the last fence: it extends that piece's last text node, and a fence (even one whose
// backticks come in different deltas) closes the piece and opens the next. A long piece is held
// in several text nodes: extending one copies its whole text, so one ever-growing node made a
// long answer quadratic. Nodes are cut only where nothing is shaped or combined across the cut.
// Plain text waits in `pending` until the events at hand are handled and then goes in as one
// append: the engine's work for a change to a long paragraph grows with it, so a change per
// delta made a long answer slower with every delta.
var STREAM_NODE_CHARS = 512;

function streamStart(body, text) {
  var st = { body: body, parent: body, nodes: [], code: false, ticks: 0, head: null, pending: [], queued: false };
  body.replaceChildren();
  streamAppend(st, text);
  return st;
}

// Plain text costs a search and nothing else: a delta may come a million times, and every
// string it made would be garbage for the engine to collect.
function streamAppend(st, text) {
  var from = 0;
  for (;;) {
    // ticks: how many backticks (two at most) end the open piece; a fence may begin there.
    var need = 3 - st.ticks;
    if (st.ticks > 0 && ticksAt(text, from, need)) {
      streamShrink(st, st.ticks);
      from += need;
    } else {
      var at = text.indexOf("```", from);
      if (at < 0) {
        streamGrow(st, from ? text.slice(from) : text);
        return;
      }
      streamGrow(st, text.slice(from, at));
      from = at + 3;
    }
    streamPiece(st, !st.code);
  }
}

function ticksAt(text, from, n) {
  for (var i = 0; i < n; i++) if (text.charCodeAt(from + i) !== 96) return false;
  return true;
}

function streamPiece(st, code) {
  streamFlush(st);
  st.code = code;
  st.nodes = [];
  st.ticks = 0;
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
  var end = 0;
  while (end < 2 && end < add.length && add.charCodeAt(add.length - 1 - end) === 96) end++;
  st.ticks = end === add.length ? Math.min(2, st.ticks + end) : end;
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
  st.pending.push(add);
  if (st.queued) return;
  st.queued = true;
  queueMicrotask(function () {
    st.queued = false;
    streamFlush(st);
  });
}

// Draws the text that waits; every other change of the stream's nodes does this first. The last
// node is filled to its size, then a new one begins at the first place where it may.
function streamFlush(st) {
  if (!st.pending.length) return;
  var add = st.pending.length === 1 ? st.pending[0] : st.pending.join("");
  st.pending = [];
  for (var from = 0; from < add.length;) {
    var last = st.nodes[st.nodes.length - 1];
    var at = last ? cutIndex(last, add, from) : from;
    if (at < 0) {
      last.appendData(from ? add.slice(from) : add);
      return;
    }
    if (at > from) last.appendData(add.slice(from, at));
    var end = Math.min(add.length, at + STREAM_NODE_CHARS);
    st.nodes.push(st.parent.appendChild(document.createTextNode(add.slice(at, end))));
    from = end;
  }
}

// Where in `add`, from `from` on, a node after `last` may begin: once `last` holds its size.
function cutIndex(last, add, from) {
  var room = STREAM_NODE_CHARS - last.length;
  var j = from + Math.max(room, 0);
  if (j >= add.length) return -1;
  var before = j > from ? add.charCodeAt(j - 1) : last.data.charCodeAt(last.length - 1);
  for (; j < add.length; j++) {
    if (j > from) before = add.charCodeAt(j - 1);
    if (cutBetween(before, add.codePointAt(j), last.length + (j - from))) return j;
  }
  return -1;
}

// Whether a node of `length` characters ending in `a` may be followed by a new one beginning
// with `b`, once it holds its size. Hangul, kana and CJK ideographs next to each other, or a
// white space before one of them or before a character below the combining marks: no kerning,
// joining or combining spans such a cut. A run with no such place (a long token, a hostile
// answer) is cut anyway, or the engine lays out one ever longer word per frame: first between
// two characters that nothing combines, at worst anywhere but inside a character or before a
// mark or joiner that belongs to the one before.
function cutBetween(a, b, length) {
  if (wideChar(a) && wideChar(b)) return true;
  if ((a === 0x20 || a === 0x0a || a === 0x09) && (b < 0x300 || wideChar(b))) return true;
  if (length >= 2 * STREAM_NODE_CHARS && plainChar(a) && plainChar(b)) return true;
  return length >= 8 * STREAM_NODE_CHARS && !(a >= 0xd800 && a <= 0xdbff) && a !== 0x200d && !joinsBefore(b);
}

function wideChar(c) {
  return (c >= 0xac00 && c <= 0xd7a3) || (c >= 0x3040 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff);
}

function plainChar(c) {
  return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x300) || c === 0x0a || c === 0x09 || wideChar(c);
}

// Combining marks, joiners, variation selectors, emoji modifiers and tags, and the second
// half of a surrogate pair.
function joinsBefore(c) {
  return (c >= 0x300 && c <= 0x36f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff) ||
    (c >= 0x20d0 && c <= 0x20ff) || c === 0x200c || c === 0x200d || (c >= 0xfe00 && c <= 0xfe0f) ||
    (c >= 0xfe20 && c <= 0xfe2f) || (c >= 0xdc00 && c <= 0xdfff) || (c >= 0x1f3fb && c <= 0x1f3ff) ||
    (c >= 0xe0020 && c <= 0xe007f) || (c >= 0xe0100 && c <= 0xe01ef);
}

// Takes back the open piece's last backticks, which turned out to start a fence. They are
// never part of a dropped language tag, so they end the shown text.
function streamShrink(st, n) {
  streamFlush(st);
  while (n > 0 && st.nodes.length) {
    var last = st.nodes[st.nodes.length - 1];
    if (last.length > n) {
      last.deleteData(last.length - n, n);
      return;
    }
    n -= last.length;
    last.remove();
    st.nodes.pop();
  }
}

// An empty piece shows no node at all, as in renderText.
function streamShow(st, text) {
  streamFlush(st);
  st.nodes.forEach(function (node) {
    node.remove();
  });
  st.nodes = text ? [st.parent.appendChild(document.createTextNode(text))] : [];
}
