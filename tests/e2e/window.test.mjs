// The real program in its window: the page under its policy, the bridge, the
// command router, events, and a picture of the window for people to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { Program, waitFor } from './lib/harness.mjs';

let program;
before(async () => {
  program = await Program.start({ fakeService: true });
});
after(async () => {
  await program?.stop();
});

test('the window opens the embedded start page with the page skeleton', async () => {
  assert.equal(await program.execute('return location.href;'), 'kelmo://localhost/index.html');
  assert.equal(await program.webdriver.title(), '바노 켈모');
  const rect = await program.webdriver.windowRect();
  assert.deepEqual([rect.width, rect.height], [1240, 830]);
  const page = await program.execute(`
    const text = (id) => document.getElementById(id)?.textContent.trim();
    const chat = document.querySelector('.nav[data-tab="chat"]');
    return { chatOn: !!chat && chat.classList.contains('on'), who: text('who'), usage: text('usage'),
             folders: text('chip-folder-n'), scripts: typeof KELMO_PROMPTS !== 'undefined' && typeof Terminal === 'function' };`);
  assert.deepEqual(page, { chatOn: true, who: '로그인 전', usage: '크레딧 —', folders: '폴더 0', scripts: true });
});

test('the policy blocks inline scripts and evaluation of text', async () => {
  const outcome = await program.execute(`
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(script);
    let evaluated = false;
    try { evaluated = eval('true'); } catch (_) {}
    return { inline: window.__inlineRan === true, evaluated };`);
  assert.deepEqual(outcome, { inline: false, evaluated: false });
});

test('commands answer through the bridge, and events of the core reach the page', async () => {
  // A probe of the local service without sign-in: a task command whose "session"
  // event comes from its own thread. The start-up probe of the built-in address may
  // still be under way, so only the local service's answer is awaited.
  const signedOut = { ok: false, reason: '로그인이 필요합니다.', who: null };
  const outcome = await program.webdriver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const shell = window.__SHELL__;
    shell.event.listen('session', (e) => {
      if (e.payload && e.payload.reason === '로그인이 필요합니다.') done({ event: e.event, payload: e.payload });
    }).then(() => shell.core.invoke('session_check', {}))
      .catch((error) => done({ error: String(error) }));`);
  assert.deepEqual(outcome, { event: 'session', payload: signedOut });
  await waitFor('the session status of the local service', async () => {
    const check = await program.invoke('session_check', {});
    const status = await program.invoke('session_status', {});
    return isDeepStrictEqual(check.value, signedOut) && isDeepStrictEqual(status, { ok: true, value: signedOut });
  });
});

test('unknown, refused and unserved names fail with a text', async () => {
  const cases = [
    ['Session_status', /not found/],
    ['session_status ', /not found/],
    ['shell:window|set_title', /허용되지 않은/],
    ['shell:dialog|open', /허용되지 않은/],
    ['shell:menu|create', /지원하지 않는/],
  ];
  for (const [name, text] of cases) {
    const answer = await program.invoke(name, {});
    assert.equal(answer.ok, false, name);
    assert.equal(answer.type, 'string', name);
    assert.match(answer.message, text, name);
  }
});

test('events reach the listeners of the page, and unlisten stops them', async () => {
  const received = await program.webdriver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const shell = window.__SHELL__;
    const seen = [];
    shell.event.listen('kelmo-e2e', (e) => seen.push(e.payload)).then(async (unlisten) => {
      await shell.core.invoke('shell:event|emit', { event: 'kelmo-e2e', payload: { n: 1, text: '한글' } });
      await new Promise((r) => setTimeout(r, 300));
      await unlisten();
      await shell.core.invoke('shell:event|emit', { event: 'kelmo-e2e', payload: { n: 2 } });
      await new Promise((r) => setTimeout(r, 300));
      done(seen);
    }, (error) => done({ error: String(error) }));`);
  assert.deepEqual(received, [{ n: 1, text: '한글' }]);
});

test('the window answers its own queries', async () => {
  assert.deepEqual(await program.invoke('shell:app|version'), { ok: true, value: '0.1.0' });
  assert.deepEqual(await program.invoke('shell:window|title'), { ok: true, value: '바노 켈모' });
  const size = await program.invoke('shell:window|inner_size');
  assert.ok(size.ok && size.value.width >= 900 && size.value.height >= 560, JSON.stringify(size));
  const opener = await program.invoke('shell:opener|open_url', { url: 'file:///etc/passwd' });
  assert.equal(opener.ok, false);
});

test('an error text made from bytes that are no text reaches the page as a string', async () => {
  // A usage answer that is no JSON and no UTF-8, then a failed one whose "error" holds such bytes.
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/usage', status: 200, contentType: 'application/json', byteChunks: [[0xff, 0xfe, 0x7b, 0x22, 0xc3, 0x28]],
  });
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/usage', status: 500, contentType: 'application/json',
    byteChunks: [[0x7b, 0x22, 0x65, 0x72, 0x72, 0x6f, 0x72, 0x22, 0x3a, 0x22, 0xff, 0x21, 0x22, 0x7d]],
  });
  const unreadable = await program.invoke('usage_get', {});
  assert.deepEqual(unreadable, { ok: false, type: 'string', message: '응답을 읽지 못했습니다: JSON 형식이 아닙니다(바이트 1)' });
  const failed = await program.invoke('usage_get', {});
  assert.deepEqual(failed, { ok: false, type: 'string', message: '\uFFFD!' });
});
