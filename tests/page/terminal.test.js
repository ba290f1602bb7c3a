'use strict';
// The terminal tab: program and folder choices, opening, typing, output and the end line.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { Harness, fail, deferred, eventually, SIGNED_IN } = require('./harness.js');

const h = new Harness();
before(() => h.start());
after(() => h.stop());
afterEach(async () => assert.deepEqual(await h.closeAll(), []));

const grant = (id, root, exec) => ({ id, root, read: true, write: false, exec, created_at: '' });
const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');

// The widget's screen as trimmed lines, empty ones dropped.
function screen(s) {
  return s.page.evaluate(() => {
    const buf = term.t.buffer.active;
    const lines = [];
    for (let i = 0; i < buf.length; i++) {
      const line = buf.getLine(i).translateToString(true).trimEnd();
      if (line) lines.push(line);
    }
    return lines;
  });
}

async function openTerminal(overrides = {}) {
  const s = await h.open({
    ...SIGNED_IN,
    grants_list: [grant('g1', '/home/me/read-only', false), grant('g2', '/home/me/proj', true)],
    term_programs: [{ key: 'shell', label: 'bash' }, { key: 'tmux', label: 'tmux' }],
    pty_spawn: '터미널을 열었습니다: /home/me/proj',
    pty_attach: null,
    pty_resize: null,
    pty_write: null,
    pty_ack: null,
    ...overrides,
  });
  await s.page.click('.nav[data-tab="term"]');
  await eventually(async () => assert.equal(await s.page.isDisabled('#term-open'), false));
  return s;
}

test('without an exec folder the open button is disabled until one is switched on', async () => {
  const s = await h.open({ ...SIGNED_IN, grants_list: [grant('g1', '/home/me/docs', false)] });
  await s.page.click('.nav[data-tab="term"]');
  await eventually(async () => assert.equal(await s.page.isDisabled('#term-open'), true));
  assert.equal(await s.text('#term-msg'), "왼쪽 '허용된 폴더'에서 폴더의 실행 권한을 켜야 터미널을 열 수 있습니다.");
  assert.deepEqual(await s.page.$$eval('#term-cwd option', (os) => os.map((o) => [o.value, o.textContent])), [['', '실행 권한을 준 폴더가 없습니다']]);

  s.set('grants_list', [grant('g1', '/home/me/docs', true)]);
  await s.page.click('.nav[data-tab="files"]');
  await s.page.click('.nav[data-tab="term"]');
  await eventually(async () => assert.equal(await s.page.isDisabled('#term-open'), false));
  assert.equal(await s.page.inputValue('#term-cwd'), '/home/me/docs');
  assert.equal(await s.text('#term-msg'), '');
});

test('opening starts at 80 x 24, then fits the visible area and redraws retained output', async () => {
  const s = await openTerminal({ pty_attach: b64('이전 출력\r\n$ ') });
  assert.deepEqual(await s.page.$$eval('#term-cwd option', (os) => os.map((o) => o.value)), ['/home/me/proj']);
  await s.page.selectOption('#term-kind', 'tmux');
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.hasClass('#pane-term', 'running'), true));
  assert.deepEqual(s.callsOf('pty_spawn'), [{ alias: 'kelmo-term', kind: 'tmux', cwd: '/home/me/proj', cols: 80, rows: 24 }]);
  await eventually(() => assert.equal(s.callsOf('pty_resize').length, 1));
  const size = await s.page.evaluate(() => ({ cols: term.t.cols, rows: term.t.rows }));
  assert.notDeepEqual(size, { cols: 80, rows: 24 }, 'fitted to the visible area');
  assert.deepEqual(s.callsOf('pty_resize')[0], { alias: 'kelmo-term', ...size });
  assert.equal(await s.text('#term-msg'), '터미널을 열었습니다: /home/me/proj');
  assert.equal(await s.page.isVisible('#term'), true);
  assert.equal(await s.page.isVisible('#term-empty'), false);
  await eventually(async () => assert.deepEqual(await screen(s), ['이전 출력', '$']));
  await eventually(() => assert.ok(s.callsOf('audit_tail').length >= 2, 'activity refreshed after opening'));

  // A smaller window follows.
  await s.page.setViewportSize({ width: 1000, height: 600 });
  await eventually(() => assert.equal(s.callsOf('pty_resize').length, 2));
  assert.ok(s.callsOf('pty_resize')[1].cols < size.cols);
});

test('typed text goes out as base64 of its UTF-8; output of another alias is ignored; the end line is yellow', async () => {
  const s = await openTerminal();
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.page.evaluate(() => term.open), true));

  await s.page.focus('#term .xterm-helper-textarea');
  await s.page.keyboard.insertText('안녕 ls');
  await eventually(() => assert.ok(s.callsOf('pty_write').length >= 1));
  const sent = Buffer.concat(s.callsOf('pty_write').map((a) => {
    assert.equal(a.alias, 'kelmo-term');
    assert.match(a.data, /^[A-Za-z0-9+/]*={0,2}$/);
    return Buffer.from(a.data, 'base64');
  })).toString('utf8');
  assert.equal(sent, '안녕 ls');

  await s.fire('pty://data', { alias: 'other', b64: b64('남의 출력') });
  await s.fire('pty://exit', { alias: 'other', code: 1 });
  await s.fire('pty://data', { alias: 'kelmo-term', b64: b64('\x1b[1m굵은\x1b[0m 출력\r\n') });
  await s.fire('pty://exit', { alias: 'kelmo-term', code: 4294967295 });
  await eventually(async () => assert.deepEqual(await screen(s), ['굵은 출력', '[끝났습니다 · 코드 4294967295]']));

  const colour = await s.page.evaluate(() => {
    const buf = term.t.buffer.active;
    for (let i = 0; i < buf.length; i++) {
      const line = buf.getLine(i);
      if (line.translateToString(true).startsWith('[끝')) {
        const cell = line.getCell(0);
        return { fg: cell.getFgColor(), palette: cell.isFgPalette() };
      }
    }
    return null;
  });
  assert.deepEqual(colour, { fg: 3, palette: true });
  assert.equal(await s.page.isVisible('#term'), true, 'the last output stays shown');

  const writes = s.callsOf('pty_write').length;
  await s.page.focus('#term .xterm-helper-textarea');
  await s.page.keyboard.insertText('x');
  await s.settle();
  assert.equal(s.callsOf('pty_write').length, writes, 'typing after the end sends nothing');
});

test('a refused opening shows the core text and leaves the session closed; term-ready refills the programs', async () => {
  const s = await openTerminal({ pty_spawn: fail('이 폴더에는 실행 권한이 없습니다.') });
  await s.page.selectOption('#term-kind', 'tmux');
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.text('#term-msg'), '이 폴더에는 실행 권한이 없습니다.'));
  assert.equal(await s.page.evaluate(() => term.open), false);
  assert.equal(await s.hasClass('#pane-term', 'running'), false);
  assert.equal(s.callsOf('pty_attach').length, 0);

  s.set('term_programs', [{ key: 'shell', label: 'bash' }, { key: 'psmux', label: 'psmux' }, { key: 'tmux', label: 'tmux' }]);
  const asked = s.callsOf('term_programs').length;
  await s.fire('term-ready');
  await eventually(async () => assert.equal(await s.page.locator('#term-kind option').count(), 3));
  assert.equal(s.callsOf('term_programs').length, asked + 1);
  assert.equal(await s.page.inputValue('#term-kind'), 'tmux', 'the choice is kept');
});

test('the developer chord typed in the terminal opens the entry and does not reach the program', async () => {
  const s = await openTerminal();
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.page.evaluate(() => term.open), true));
  await s.page.focus('#term .xterm-helper-textarea');
  await s.page.keyboard.press('Control+Shift+D');
  assert.equal(await s.page.isVisible('#server-row'), true);
  // The entry's form covers the terminal until the next good status.
  await s.fire('session', SIGNED_IN.session_status);
  await s.page.focus('#term .xterm-helper-textarea');
  await s.page.keyboard.press('Control+D');
  await eventually(() => assert.equal(s.callsOf('pty_write').length, 1));
  assert.equal(Buffer.from(s.callsOf('pty_write')[0].data, 'base64').toString(), '\x04', 'only the plain Ctrl+D went out');
});

// Opens a session whose acks the test answers by hand, in the order they come.
async function openWithHeldAcks(overrides = {}) {
  const acks = [];
  const s = await openTerminal({ pty_ack: () => { const d = deferred(); acks.push(d); return d.promise; }, ...overrides });
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.page.evaluate(() => term.open), true));
  return { s, acks };
}

// Resolves once the widget has drawn everything handed to it so far.
const drawn = (s) => s.page.evaluate(() => new Promise((r) => term.t.write('', r)));

test('drawn output is acknowledged by its byte count, one ack in flight, failures ignored', async () => {
  const { s, acks } = await openWithHeldAcks({ pty_attach: b64('이전 출력\r\n') });
  await eventually(async () => assert.deepEqual(await screen(s), ['이전 출력']));
  await drawn(s);
  await s.settle();
  assert.deepEqual(s.callsOf('pty_ack'), [], 'replayed output is not acknowledged');

  await s.fire('pty://data', { alias: 'kelmo-term', b64: b64('하나 ') });
  await eventually(() => assert.deepEqual(s.callsOf('pty_ack'), [{ alias: 'kelmo-term', bytes: 7 }]));

  // Drawn while the first ack is out: summed into the next one.
  await s.fire('pty://data', { alias: 'kelmo-term', b64: b64('둘 ') });
  await s.fire('pty://data', { alias: 'kelmo-term', b64: '' });
  await s.fire('pty://data', { alias: 'other', b64: b64('남의 출력') });
  await s.fire('pty://data', { alias: 'kelmo-term', b64: b64('셋\r\n') });
  await drawn(s);
  await s.settle();
  assert.equal(s.callsOf('pty_ack').length, 1);
  acks[0].resolve(null);
  await eventually(() => assert.deepEqual(s.callsOf('pty_ack')[1], { alias: 'kelmo-term', bytes: 4 + 5 }));
  await s.settle();
  assert.equal(s.callsOf('pty_ack').length, 2);

  // A refused ack (the session ended) frees the way for the next one and shows no error.
  acks[1].reject(new Error('터미널이 없습니다.'));
  await s.fire('pty://data', { alias: 'kelmo-term', b64: b64('넷') });
  await eventually(() => assert.deepEqual(s.callsOf('pty_ack')[2], { alias: 'kelmo-term', bytes: 3 }));
  assert.deepEqual(await screen(s), ['이전 출력', '하나 둘 셋', '넷']);
});

test('a flood reaches the widget byte for byte in order and is acknowledged in full', async () => {
  let inFlight = 0;
  let most = 0;
  const s = await openTerminal({
    pty_ack: async () => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      return null;
    },
  });
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.page.evaluate(() => term.open), true));
  await s.page.evaluate(() => {
    window.__handed = [];
    const write = term.t.write.bind(term.t);
    term.t.write = (data, done) => {
      if (data instanceof Uint8Array) window.__handed.push(...data);
      return write(data, done);
    };
  });

  // Cut at seeded random byte offsets, so UTF-8 characters and CR LF pairs fall across events.
  const text = Array.from({ length: 4000 }, (_, i) => `줄 ${i} — 출력 ✓ ${'가나다abc'.repeat(i % 7)}\r\n`).join('');
  const sent = Buffer.from(text, 'utf8');
  const events = [];
  let x = 5;
  for (let i = 0; i < sent.length;) {
    x = (x * 1103515245 + 12345) % 2147483648;
    const n = (x >> 8) % 4000;
    events.push(sent.subarray(i, i + n).toString('base64'));
    i += n;
  }
  for (let i = 0; i < events.length; i += 100) {
    await s.page.evaluate((bs) => bs.forEach((b) => window.__fire('pty://data', { alias: 'kelmo-term', b64: b })), events.slice(i, i + 100));
  }

  const total = () => s.callsOf('pty_ack').reduce((sum, a) => sum + a.bytes, 0);
  await eventually(() => assert.equal(total(), sent.length), 30000);
  const handed = Buffer.from(await s.page.evaluate(() => window.__handed));
  assert.ok(handed.equals(sent), 'the widget got exactly the bytes sent, in order');
  assert.equal(most, 1, 'one ack in flight at a time');
  assert.ok(s.callsOf('pty_ack').every((a) => a.alias === 'kelmo-term' && Number.isInteger(a.bytes) && a.bytes > 0));
  assert.ok((await screen(s)).includes('줄 3999 — 출력 ✓ 가나다abc가나다abc'));
});

// The box the widget may draw in (the content boxes of #term and of its parent, the terminal
// area, overlapped), the widget's cell size and grid, and what the widget draws.
function geometry(s) {
  return s.page.evaluate(() => {
    const contentBox = (n) => {
      const style = getComputedStyle(n);
      const r = n.getBoundingClientRect();
      const px = (name) => parseFloat(style.getPropertyValue(name));
      return { left: r.left + px('padding-left'), top: r.top + px('padding-top'),
               right: r.right - px('padding-right'), bottom: r.bottom - px('padding-bottom') };
    };
    const own = contentBox(document.getElementById('term'));
    const area = contentBox(document.getElementById('term').parentElement);
    const screen = document.querySelector('#term .xterm-screen').getBoundingClientRect();
    return {
      box: { left: Math.max(own.left, area.left), top: Math.max(own.top, area.top),
             right: Math.min(own.right, area.right), bottom: Math.min(own.bottom, area.bottom) },
      cell: term.t._core._renderService.dimensions.css.cell,
      cols: term.t.cols,
      rows: term.t.rows,
      screen: { left: screen.left, top: screen.top, right: screen.right, bottom: screen.bottom },
    };
  });
}

// Every scrolled box from the widget up to the page.
const scrolled = (s) => s.page.evaluate(() => {
  const moved = [];
  for (let n = document.getElementById('term'); n; n = n.parentElement) {
    if (n.scrollTop || n.scrollLeft) moved.push(`${n.tagName}.${n.className}: ${n.scrollTop}`);
  }
  return moved;
});

for (const viewport of [{ width: 1240, height: 830 }, { width: 900, height: 560 }]) {
  test(`at ${viewport.width}x${viewport.height} the grid fits the area's content box and the last row scrolls nothing`, async () => {
    const s = await h.open({
      ...SIGNED_IN,
      grants_list: [grant('g2', '/home/me/proj', true)],
      pty_spawn: '', pty_attach: null, pty_resize: null, pty_write: null, pty_ack: null,
    }, { viewport });
    await s.page.click('.nav[data-tab="term"]');
    await eventually(async () => assert.equal(await s.page.isDisabled('#term-open'), false));
    await s.page.click('#term-open');
    await eventually(() => assert.equal(s.callsOf('pty_resize').length, 1));
    const g = await geometry(s);
    const width = g.box.right - g.box.left;
    const height = g.box.bottom - g.box.top;
    const label = JSON.stringify(g);
    assert.ok(g.rows * g.cell.height <= height, label);
    assert.ok(g.cols * g.cell.width <= width, label);
    assert.ok((g.rows + 1) * g.cell.height > height, `no spare row: ${label}`);
    for (const side of ['left', 'top']) assert.ok(g.screen[side] >= g.box[side] - 0.5, `${side}: ${label}`);
    for (const side of ['right', 'bottom']) assert.ok(g.screen[side] <= g.box[side] + 0.5, `${side}: ${label}`);
    assert.deepEqual(s.callsOf('pty_resize')[0], { alias: 'kelmo-term', cols: g.cols, rows: g.rows });

    // The cursor on the last row, typing there.
    await s.fire('pty://data', { alias: 'kelmo-term', b64: b64('줄\r\n'.repeat(g.rows + 5) + '$ ') });
    await eventually(async () => assert.equal(await s.page.evaluate(() => term.t.buffer.active.cursorY), g.rows - 1));
    await s.page.focus('#term .xterm-helper-textarea');
    await s.page.keyboard.insertText('ls');
    await s.settle();
    assert.deepEqual(await scrolled(s), []);
    assert.equal(await s.page.evaluate(() => document.querySelector('.top').getBoundingClientRect().top), 0);
  });
}

test('after opening, typing goes to the terminal and Space or Enter do not open it again', async () => {
  const s = await openTerminal();
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.page.evaluate(() => term.open), true));
  assert.equal(await s.page.evaluate(() => document.activeElement.className), 'xterm-helper-textarea');
  await s.page.keyboard.press('Space');
  await s.page.keyboard.press('Enter');
  await eventually(() => assert.equal(s.callsOf('pty_write').length, 2));
  assert.deepEqual(s.callsOf('pty_write').map((a) => Buffer.from(a.data, 'base64').toString()), [' ', '\r']);
  assert.equal(s.callsOf('pty_spawn').length, 1);
});

test('showing the tab rebuilds the folder choice from the first folder and empties the message line', async () => {
  const s = await openTerminal({ grant_set: null, grant_revoke: null });
  const choices = () => s.page.$$eval('#term-cwd option', (os) => os.map((o) => o.value));
  const showAgain = async () => {
    const listed = s.callsOf('grants_list').length;
    await s.page.click('.nav[data-tab="chat"]');
    await s.page.click('.nav[data-tab="term"]');
    await eventually(() => assert.ok(s.callsOf('grants_list').length > listed));
    await s.settle();
  };
  await s.page.click('#term-open');
  await eventually(async () => assert.equal(await s.text('#term-msg'), '터미널을 열었습니다: /home/me/proj'));

  // Execution switched on in the sidebar: the tab changes only when it is shown again.
  s.set('grants_list', [grant('g1', '/home/me/read-only', true), grant('g2', '/home/me/proj', true)]);
  await s.page.click('#grant-list .grant:nth-child(1) .perm:nth-child(3)');
  await eventually(async () => assert.equal(await s.hasClass('#grant-list .grant:nth-child(1) .perm:nth-child(3)', 'on'), true));
  assert.deepEqual(await choices(), ['/home/me/proj']);
  assert.equal(await s.text('#term-msg'), '터미널을 열었습니다: /home/me/proj');

  // The session ends; the message line is emptied the next time the tab is shown.
  await s.fire('pty://exit', { alias: 'kelmo-term', code: 0 });
  await showAgain();
  assert.deepEqual(await choices(), ['/home/me/read-only', '/home/me/proj']);
  assert.equal(await s.page.inputValue('#term-cwd'), '/home/me/read-only');
  assert.equal(await s.text('#term-msg'), '');
  assert.equal(await s.page.isDisabled('#term-open'), false);

  // A folder chosen by hand is not kept either.
  await s.page.selectOption('#term-cwd', '/home/me/proj');
  await showAgain();
  assert.equal(await s.page.inputValue('#term-cwd'), '/home/me/read-only');

  // None left: the button is disabled and the hint shows.
  s.set('grants_list', []);
  await showAgain();
  assert.equal(await s.page.isDisabled('#term-open'), true);
  assert.equal(await s.text('#term-msg'), "왼쪽 '허용된 폴더'에서 폴더의 실행 권한을 켜야 터미널을 열 수 있습니다.");
});

test('the empty line keeps the space before the bold word', async () => {
  const s = await h.open(SIGNED_IN);
  await s.page.click('.nav[data-tab="term"]');
  const gap = await s.page.$eval('#term-empty b', (b) => {
    const text = b.previousSibling;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, text.data.trimEnd().length);
    const rects = range.getClientRects();
    return b.getBoundingClientRect().left - rects[rects.length - 1].right;
  });
  assert.ok(gap >= 2, `gap ${gap}`);
});
