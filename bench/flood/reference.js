// The reference page's work: the flood's bytes (already in memory) written into an
// xterm.js terminal made like the program's, in chunks, with the flow control the
// xterm.js docs describe: write with a callback and stop while more than a watermark
// is unwritten. Reports through the title (see xterm_reference.cpp).
//   reference.html?chunk=65536&watermark=1048576&cols=150&rows=40
(async function () {
  const params = new URLSearchParams(location.search);
  const number = (name, fallback) => Number(params.get(name) ?? fallback);
  const chunk = number('chunk', 65536);
  const watermark = number('watermark', 1 << 20);
  const frame = () => new Promise((done) => requestAnimationFrame(done));

  // The program's terminal options (src/terminal.js), at the program's size.
  const terminal = new Terminal({
    fontFamily: '"Cascadia Mono", Consolas, "NanumGothicCoding", monospace',
    fontSize: 13,
    cursorBlink: true,
    theme: { background: '#0f1720', foreground: '#e8eef4' },
    cols: number('cols', 80),
    rows: number('rows', 24),
  });
  terminal.open(document.getElementById('term'));
  const payload = new Uint8Array(await (await fetch('payload')).arrayBuffer());
  await document.fonts.ready;
  await frame();
  await frame();

  const timer = window.floodTimer(20);
  const drawn = window.floodCounter(terminal);
  let offset = 0;
  let unwritten = 0;
  await new Promise((finished) => {
    const feed = () => {
      while (offset < payload.length && unwritten <= watermark) {
        const piece = payload.subarray(offset, offset + chunk);
        offset += piece.length;
        unwritten += piece.length;
        terminal.write(piece, () => {
          unwritten -= piece.length;
          if (drawn.phase === 2) finished();
          else feed();
        });
      }
    };
    feed();
  });
  await frame();
  document.title = 'done ' + JSON.stringify({
    ms: drawn.endedAt - drawn.startedAt,
    bytes: drawn.bytes,
    hash: drawn.hash >>> 0,
    worstLateMs: timer.worstLateMs,
    chunk,
    watermark,
    cols: terminal.cols,
    rows: terminal.rows,
  });
})().catch((error) => {
  document.title = 'fail ' + (error && error.stack ? error.stack : String(error));
});
