'use strict';
// Start-up, the session faces (sign-in, signed in, locked), the developer entry and sign-out.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { Harness, fail, deferred, eventually, SIGNED_IN } = require('./harness.js');

const h = new Harness();
before(() => h.start());
after(() => h.stop());
afterEach(async () => assert.deepEqual(await h.closeAll(), []));

test('before the script has data the skeleton shows its resting face', async () => {
  const s = await h.open({ server_info: () => new Promise(() => {}) }, { waitForBoot: false });
  await eventually(() => assert.ok(s.names().includes('server_info')));
  assert.equal(await s.attr('.nav.on', 'data-tab'), 'chat');
  assert.equal(await s.text('#who'), '로그인 전');
  assert.equal(await s.text('#usage'), '크레딧 —');
  assert.equal(await s.text('#chip-folder-n'), '폴더 0');
  assert.equal(await s.text('#grant-list'), '아직 없습니다. 켈모는 아무 파일도 열 수 없습니다.');
  assert.equal(await s.text('#conv-list'), '로그인하면 대화가 보입니다.');
  assert.equal(await s.page.locator('.overlay.on').count(), 0);
  assert.equal(await s.page.locator('#thread .starter').count(), 6);
});

test('a fresh start asks for sign-in and labels the server', async () => {
  const s = await h.open();
  assert.equal(await s.hasClass('#login-overlay', 'on'), true);
  assert.equal(await s.hasClass('#lock-overlay', 'on'), false);
  assert.equal(await s.text('#server-label'), 'http://127.0.0.1:8787');
  assert.equal(await s.page.inputValue('#server-input'), 'http://127.0.0.1:8787');
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'email');
  assert.deepEqual(s.names().slice(0, 3), ['server_info', 'grants_list', 'audit_tail']);
});

test('start-up with a signed-in account loads conversations and usage', async () => {
  const s = await h.open({
    server_info: { base: '', who: 'me@example.com' },
    session_status: { ok: true, reason: '', who: 'me@example.com' },
  });
  assert.equal(await s.hasClass('#login-overlay', 'on'), false);
  assert.equal(await s.text('#who'), 'me@example.com');
  assert.equal(await s.text('#server-label'), '서버 미설정');
  assert.ok(s.names().includes('conversations_list'));
  assert.ok(s.names().includes('usage_get'));
});

test('the reason decides between lock and sign-in', async () => {
  const s = await h.open();
  const cases = [
    ['인터넷 연결이 없거나 서버에 닿지 못합니다.', '연결이 끊겨 잠겼습니다', '인터넷 연결이 없거나 서버에 닿지 못했습니다.'],
    ['서버에 닿지 못했습니다: timeout', '연결이 끊겨 잠겼습니다', '인터넷 연결이 없거나 서버에 닿지 못했습니다.'],
    ['서버 오류 (503)', '서버가 응답하지 않아 잠겼습니다', '잠시 뒤에 저절로 다시 시도합니다.'],
    ['서버 오류 (404)', '서버가 응답하지 않아 잠겼습니다', '잠시 뒤에 저절로 다시 시도합니다.'],
    ['응답을 읽지 못했습니다: bad json', '서버가 응답하지 않아 잠겼습니다', '잠시 뒤에 저절로 다시 시도합니다.'],
    ['로그인이 필요합니다.', null, null],
    ['', null, null],
    ['계정이 정지되었습니다 (502 아님)', null, null],
  ];
  for (const [reason, title, line] of cases) {
    await s.page.evaluate(() => document.getElementById('login-overlay').classList.remove('on'));
    await s.fire('session', { ok: false, reason, who: null });
    const locked = await s.hasClass('#lock-overlay', 'on');
    assert.equal(locked, title !== null, reason);
    assert.deepEqual(await s.page.evaluate(() => ['app', 'login-overlay'].map((id) => document.getElementById(id).inert)),
      [true, locked], `${reason}: the page is behind either overlay; the sign-in form only under the lock`);
    if (title) {
      assert.equal(await s.text('#lock-title'), title, reason);
      assert.equal(await s.text('#lock-reason'), line, reason);
      assert.ok(!(await s.text('#lock-overlay')).includes(reason), 'raw reason never shown');
    } else {
      assert.equal(await s.hasClass('#login-overlay', 'on'), true, reason);
    }
  }
});

test('an offline start: the sign-in form under the lock keeps no focus and takes no typing', async () => {
  const s = await h.open({ session_status: { ok: false, reason: '서버에 닿지 못했습니다: timeout', who: null } });
  assert.equal(await s.hasClass('#lock-overlay', 'on'), true);
  assert.equal(await s.hasClass('#login-overlay', 'on'), true);
  await s.page.keyboard.press('Tab');
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'lock-retry');
  await s.page.keyboard.type('me@example.com');
  assert.equal(await s.page.inputValue('#email'), '');

  await s.fire('session', { ok: false, reason: '로그인이 필요합니다.', who: null });
  assert.equal(await s.hasClass('#lock-overlay', 'on'), false);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'email');
});

test('a locked page unlocks by itself on the next good status, showing "연결됨" without a name', async () => {
  const s = await h.open();
  await s.fire('session', { ok: false, reason: '서버 오류 (500)', who: null });
  assert.equal(await s.hasClass('#lock-overlay', 'on'), true);
  assert.equal(await s.hasClass('#login-overlay', 'on'), true, 'the lock lies over the sign-in form');
  const z = await s.page.evaluate(() => [
    getComputedStyle(document.getElementById('lock-overlay')).zIndex,
    getComputedStyle(document.getElementById('login-overlay')).zIndex,
  ].map(Number));
  assert.ok(z[0] > z[1]);
  await s.fire('session', { ok: true, reason: '', who: null });
  assert.equal(await s.hasClass('#lock-overlay', 'on'), false);
  assert.equal(await s.hasClass('#login-overlay', 'on'), false);
  assert.equal(await s.page.evaluate(() => document.getElementById('app').inert), false);
  assert.equal(await s.text('#who'), '연결됨');
});

test('the evidence line names the last gate refusal and ignores other refusals', async () => {
  const gate = { at: '2025-03-01T10:00:00', tool: 'read_file', access: 'read', path: 'C:\\a', allowed: false, reason: '연결이 끊겨 잠겨 있습니다' };
  const outside = { at: '2025-03-01T10:01:00', tool: 'list_dir', access: 'read', path: 'C:\\b', allowed: false, reason: '승인된 폴더 밖입니다' };
  const s = await h.open({ audit_tail: (a) => (a.n === 20 ? [outside, gate] : []) });
  await s.fire('session', { ok: false, reason: '서버에 닿지 못했습니다', who: null });
  await eventually(async () => assert.equal(await s.hasClass('#lock-evidence', 'on'), true));
  assert.equal(await s.text('#lock-evidence'), '방금 거절됨 — read_file 요청이 막혔습니다 (2025-03-01T10:00:00)');

  s.set('audit_tail', [outside]);
  await s.fire('session', { ok: false, reason: '서버에 닿지 못했습니다', who: null });
  await eventually(async () => assert.equal(await s.hasClass('#lock-evidence', 'on'), false));
});

test('retry shows its progress and a failed check', async () => {
  const answer = deferred();
  const s = await h.open({ session_check: () => answer.promise });
  await s.fire('session', { ok: false, reason: '서버에 닿지 못했습니다', who: null });
  await s.page.click('#lock-retry');
  assert.equal(await s.text('#lock-retry'), '확인하는 중');
  assert.equal(await s.page.isDisabled('#lock-retry'), true);
  assert.equal(await s.text('#lock-reason'), '연결을 확인하는 중입니다.');
  answer.reject(new Error('코어가 바쁩니다'));
  await eventually(async () => assert.equal(await s.text('#lock-retry'), '다시 확인'));
  assert.equal(await s.page.isDisabled('#lock-retry'), false);
  assert.equal(await s.text('#lock-reason'), '연결을 확인하지 못했습니다.');
  assert.equal(await s.hasClass('#lock-overlay', 'on'), true);
});

test('sign-in sends the fields untrimmed and shows a failure unchanged', async () => {
  const s = await h.open({ auth_login: fail('이메일 또는 비밀번호가 맞지 않습니다.') });
  await s.page.fill('#email', 'me@example.com');
  await s.page.fill('#password', ' secret ');
  await s.page.click('#login-btn');
  await eventually(async () => assert.equal(await s.text('#login-err'), '이메일 또는 비밀번호가 맞지 않습니다.'));
  assert.deepEqual(s.callsOf('auth_login'), [{ email: 'me@example.com', password: ' secret ' }]);
  assert.equal(await s.page.inputValue('#password'), ' secret ');
  assert.equal(await s.hasClass('#login-overlay', 'on'), true);
  assert.equal(await s.text('#login-btn'), '로그인');
  assert.equal(s.callsOf('server_set_base').length, 0);

  s.set('auth_login', null);
  await s.page.click('#login-btn');
  await eventually(async () => assert.equal(await s.hasClass('#login-overlay', 'on'), false));
  assert.equal(await s.text('#login-err'), '');
  assert.equal(await s.text('#who'), 'me@example.com');
  assert.equal(await s.page.inputValue('#password'), '');
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'input', 'the message box takes the focus');
  await eventually(() => assert.ok(s.names().includes('usage_get') && s.names().includes('conversations_list')));
});

test('the fifth click on the mark opens the server field; a blank field keeps the address', async () => {
  const s = await h.open();
  for (let i = 0; i < 4; i++) await s.page.click('#login-mark');
  assert.equal(await s.page.isVisible('#server-row'), false);
  assert.equal(await s.page.isVisible('#server-label'), false);
  await s.page.click('#login-mark');
  assert.equal(await s.page.isVisible('#server-row'), true);
  assert.equal(await s.page.isVisible('#server-label'), true);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'server-input');

  await s.page.fill('#server-input', '   ');
  await s.page.fill('#email', 'a@b.kr');
  await s.page.fill('#password', 'pw');
  await s.page.click('#login-btn');
  await eventually(() => assert.equal(s.callsOf('auth_login').length, 1));
  assert.equal(s.callsOf('server_set_base').length, 0);
});

test('a typed server address goes first; a refused one stops the sign-in', async () => {
  const s = await h.open({ server_set_base: fail('https 주소만 쓸 수 있습니다.') });
  await s.page.keyboard.press('Control+Shift+D');
  assert.equal(await s.page.isVisible('#server-row'), true);
  await s.page.fill('#server-input', ' http://example.com ');
  await s.page.fill('#email', 'a@b.kr');
  await s.page.fill('#password', 'pw');
  await s.page.click('#login-btn');
  await eventually(async () => assert.equal(await s.text('#login-err'), 'https 주소만 쓸 수 있습니다.'));
  assert.deepEqual(s.callsOf('server_set_base'), [{ url: 'http://example.com' }]);
  assert.equal(s.callsOf('auth_login').length, 0);

  s.set('server_set_base', null);
  await s.page.click('#login-btn');
  await eventually(() => assert.equal(s.callsOf('auth_login').length, 1));
  const order = s.names().filter((n) => n === 'server_set_base' || n === 'auth_login');
  assert.deepEqual(order, ['server_set_base', 'server_set_base', 'auth_login']);
  assert.equal(await s.text('#server-label'), 'http://127.0.0.1:8787', 'the label keeps the start-up address');
});

test('a repeated sign-in status does not pull the focus out of the password field', async () => {
  const s = await h.open();
  await s.page.focus('#password');
  await s.fire('session', { ok: false, reason: '로그인이 필요합니다.', who: null });
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'password');
});

test('sign-out forgets the conversation; the next message starts a new one', async () => {
  const s = await h.open({
    server_info: { base: '', who: 'me@example.com' },
    session_status: { ok: true, reason: '', who: 'me@example.com' },
    conversations_list: { conversations: [{ id: 'c1', title: '첫 대화', updated_at: '2025-01-02T03:04:05Z' }] },
    conversation_get: { messages: [{ role: 'user', content: '안녕' }] },
  });
  await s.page.click('#conv-list .item');
  await eventually(async () => assert.equal(await s.page.locator('#conv-list .item.on').count(), 1));
  await s.page.click('#logout');
  await eventually(async () => assert.equal(await s.hasClass('#login-overlay', 'on'), true));
  assert.equal(await s.text('#who'), '로그인 전');
  assert.equal(await s.text('#conv-list'), '로그인하면 대화가 보입니다.');
  assert.equal(await s.page.locator('#thread .hello').count(), 1);

  await s.fire('session', { ok: true, reason: '', who: 'me@example.com' });
  await s.page.fill('#input', '새 질문');
  await s.page.press('#input', 'Enter');
  await eventually(() => assert.equal(s.callsOf('chat_send').length, 1));
  assert.deepEqual(s.callsOf('chat_send')[0], { conversationId: null, message: '새 질문' });
});

// The server field's selection as [start, end, length].
const serverSelection = (s) => s.page.$eval('#server-input', (n) => [n.selectionStart, n.selectionEnd, n.value.length]);

test('the server field selects its address when it takes the focus, so typing replaces it', async () => {
  const s = await h.open();
  await s.page.keyboard.press('Control+Shift+D');
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'server-input');
  assert.deepEqual(await serverSelection(s), [0, 21, 21]);
  await s.page.keyboard.type('http://127.0.0.1:9');
  assert.equal(await s.page.inputValue('#server-input'), 'http://127.0.0.1:9');

  // Coming back with Tab or a click selects it again; so does the fifth click on the mark.
  await s.page.focus('#login-btn');
  await s.page.keyboard.press('Tab');
  assert.deepEqual(await serverSelection(s), [0, 18, 18]);
  await s.page.focus('#email');
  await s.page.click('#server-input');
  assert.deepEqual(await serverSelection(s), [0, 18, 18]);
  await s.page.click('#server-input', { position: { x: 5, y: 5 } });
  assert.deepEqual(await serverSelection(s), [0, 0, 18], 'a second click places the caret');
  const again = await h.open();
  for (let i = 0; i < 5; i++) await again.page.click('#login-mark');
  assert.deepEqual(await serverSelection(again), [0, 21, 21]);
});

test('Escape never hides the sign-in form: only a sign-in or a good status does', async () => {
  const signedIn = await h.open({ ...SIGNED_IN, usage_get: { usage: { usedPercent: 10 } } });
  await signedIn.page.keyboard.press('Control+Shift+D');
  const signedOut = await h.open();
  const locked = await h.open({ session_status: { ok: false, reason: '서버 오류 (503)', who: null } });
  await locked.page.keyboard.press('Control+Shift+D');
  for (const [what, s] of [['signed in, raised by the chord', signedIn], ['signed out', signedOut], ['under the lock', locked]]) {
    assert.equal(await s.hasClass('#login-overlay', 'on'), true, what);
    await s.page.keyboard.press('Escape');
    assert.equal(await s.hasClass('#login-overlay', 'on'), true, what);
    assert.equal(await s.page.evaluate(() => document.getElementById('app').inert), true, what);
  }
  await signedIn.fire('session', { ok: true, reason: '', who: 'me@example.com' });
  assert.equal(await signedIn.hasClass('#login-overlay', 'on'), false);
  assert.equal(await signedIn.page.evaluate(() => document.getElementById('app').inert), false);
});

test('sign-out and a lost session clear the account line and the usage meter', async () => {
  const face = (s) => s.page.evaluate(() => [
    document.getElementById('who').textContent,
    document.getElementById('usage').textContent,
    document.getElementById('usage').title,
    document.getElementById('usage-bar').style.width,
  ]);
  const signedIn = ['me@example.com', '크레딧 30% 사용', '남은 크레딧 70%', '30%'];
  const cleared = ['로그인 전', '크레딧 —', '', '0%'];
  const s = await h.open({ ...SIGNED_IN, usage_get: { usage: { usedPercent: 30 } } });
  assert.deepEqual(await face(s), signedIn);
  await s.page.click('#logout');
  await eventually(async () => assert.deepEqual(await face(s), cleared));

  await s.page.fill('#email', 'me@example.com');
  await s.page.fill('#password', 'pw');
  await s.page.click('#login-btn');
  await eventually(async () => assert.deepEqual(await face(s), signedIn));
  // Offline keeps the account; a refused session drops it.
  await s.fire('session', { ok: false, reason: '서버에 닿지 못했습니다', who: null });
  assert.deepEqual(await face(s), signedIn);
  await s.fire('session', { ok: false, reason: '로그인이 필요합니다.', who: null });
  assert.deepEqual(await face(s), cleared);
  assert.equal(await s.hasClass('#login-overlay', 'on'), true);
});

test('under the lock the chord shows the server field in the lock card, and a new address is checked at once', async () => {
  const offline = { ok: false, reason: '인터넷 연결이 없거나 서버에 닿지 못합니다.', who: null };
  const s = await h.open({
    session_status: offline,
    session_check: offline,
    server_set_base: (a) => {
      if (!a.url.startsWith('http://127.')) throw new Error('https 주소만 씁니다(개발용 localhost 는 예외).');
      return null;
    },
  });
  assert.equal(await s.hasClass('#lock-overlay', 'on'), true);
  await s.page.keyboard.press('Control+Shift+D');
  assert.equal(await s.page.locator('#lock-overlay #server-row').isVisible(), true);
  assert.equal(await s.text('#lock-overlay label'), '서버');
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'server-input');
  assert.equal(await s.page.evaluate(() => document.getElementById('app').inert), true, 'the rest stays locked');

  // A refused address shows the core's words and checks nothing.
  await s.page.keyboard.type('http://example.com');
  await s.page.keyboard.press('Enter');
  await eventually(async () => assert.equal(await s.text('#lock-reason'), 'https 주소만 씁니다(개발용 localhost 는 예외).'));
  assert.equal(s.callsOf('session_check').length, 0);

  // A blank field keeps the address: "다시 확인" only checks.
  await s.page.fill('#server-input', '  ');
  await s.page.click('#lock-retry');
  await eventually(() => assert.equal(s.callsOf('session_check').length, 1));
  assert.equal(s.callsOf('server_set_base').length, 1);

  s.set('session_check', { ok: false, reason: '로그인이 필요합니다.', who: null });
  await s.page.fill('#server-input', ' http://127.0.0.1:9000 ');
  await s.page.keyboard.press('Enter');
  await eventually(async () => assert.equal(await s.hasClass('#lock-overlay', 'on'), false));
  const order = s.names().filter((n) => n === 'server_set_base' || n === 'session_check');
  assert.deepEqual(order, ['server_set_base', 'session_check', 'server_set_base', 'session_check']);
  assert.deepEqual(s.callsOf('server_set_base').at(-1), { url: 'http://127.0.0.1:9000' });

  // The field is back in the sign-in form, which now takes the focus and signs in there.
  assert.equal(await s.page.locator('#login-form #server-row').isVisible(), true);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'email');
  await s.page.keyboard.type('me@example.com');
  await s.page.fill('#password', 'pw');
  await s.page.press('#password', 'Enter');
  await eventually(() => assert.equal(s.callsOf('auth_login').length, 1));
  assert.deepEqual(s.callsOf('server_set_base').at(-1), { url: 'http://127.0.0.1:9000' });
});

// Presses `key` 25 times from where the focus is; answers the ids that held the focus after
// each press, or "outside: ..." for a focus outside `overlay`.
async function walk(s, key, overlay) {
  const seen = [];
  for (let i = 0; i < 25; i++) {
    await s.page.keyboard.press(key);
    seen.push(await s.page.evaluate((sel) => {
      const a = document.activeElement;
      return a && a.closest(sel) ? a.id : `outside: ${a ? a.tagName + '#' + a.id : 'none'}`;
    }, overlay));
  }
  return seen;
}

test('Tab and Shift+Tab go round inside the overlay that covers the page', async () => {
  const offline = { ok: false, reason: '인터넷 연결이 없거나 서버에 닿지 못합니다.', who: null };
  const cases = [
    // [what, handlers, chord, overlay, start, the stops in Tab order]
    ['sign-in', {}, false, '#login-overlay', '#email', ['email', 'password', 'login-btn']],
    ['sign-in with the server field', {}, true, '#login-overlay', '#email', ['email', 'password', 'login-btn', 'server-input']],
    ['signed in, the chord', SIGNED_IN, true, '#login-overlay', '#email', ['email', 'password', 'login-btn', 'server-input']],
    ['lock', { session_status: offline }, false, '#lock-overlay', null, ['lock-retry']],
    ['lock with the server field', { session_status: offline }, true, '#lock-overlay', '#lock-retry', ['lock-retry', 'server-input']],
  ];
  for (const [what, handlers, chord, overlay, start, stops] of cases) {
    const s = await h.open(handlers);
    if (chord) await s.page.keyboard.press('Control+Shift+D');
    for (const key of ['Tab', 'Shift+Tab']) {
      if (start) await s.page.focus(start);
      const seen = await walk(s, key, overlay);
      assert.deepEqual(seen.filter((id) => !stops.includes(id)), [], `${what}, ${key}: ${seen.join(' ')}`);
      assert.deepEqual([...new Set(seen)].sort(), [...stops].sort(), `${what}, ${key}: every stop is reached`);
    }
    assert.deepEqual(await h.closeAll(), []);
  }
});

test('the page behind the sign-in form takes no clicks and no keys', async () => {
  const s = await h.open({ grant_pick: null });
  for (const id of ['add-folder', 'in-plus']) {
    const box = await s.page.locator(`#${id}`).boundingBox();
    await s.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }
  await s.page.evaluate(() => document.getElementById('add-folder').focus());
  await s.page.keyboard.press('Enter');
  await s.page.keyboard.type('hello');
  await s.settle();
  assert.equal(s.callsOf('grant_pick').length, 0);
  assert.equal(await s.page.inputValue('#input'), '');
  assert.equal(await s.page.evaluate(() => document.getElementById('app').contains(document.activeElement)), false);
});
