// An offline start: the program started without --server, so its built-in address cannot be
// reached and the page locks at once. The developer entry shows the server field inside the
// lock card; the local service's address typed there is checked at once, the lock lifts, and
// signing in works.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { Program } from './lib/harness.mjs';

const email = 'offline@varno.kr';

const freePort = () => new Promise((done, reject) => {
  const server = createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => done(port));
  });
});

let program;
before(async () => {
  program = await Program.start({ compositing: true, env: { KELMO_SESSION_PROBE_SECONDS: '2' } });
  // The local service runs, but the program is not told its address.
  program.servicePort = await freePort();
  program.serviceArgs = [];
  program.serviceAddress = `http://127.0.0.1:${program.servicePort}`;
  await program.startService();
});
after(async () => {
  await program?.stop();
});

const lockOn = "return document.getElementById('lock-overlay').classList.contains('on');";

test('under the lock the chord opens the server field in the lock card, and a reachable address lifts the lock', async () => {
  await program.waitInPage('the lock', lockOn);
  assert.equal(await program.textOf('#lock-title'), '연결이 끊겨 잠겼습니다');
  await program.type('#lock-retry', '\uE009\uE008d\uE000');
  const field = await program.waitInPage('the server field in the lock card', `
    const row = document.querySelector('#lock-overlay #server-row');
    const input = document.getElementById('server-input');
    return row && !row.hidden && document.activeElement === input &&
      { value: input.value, selected: [input.selectionStart, input.selectionEnd], appInert: document.getElementById('app').inert };`);
  assert.match(field.value, /^https:\/\//, 'the built-in address');
  assert.deepEqual(field.selected, [0, field.value.length], 'selected, so typing replaces it');
  assert.equal(field.appInert, true, 'the rest stays locked');
  await program.saveScreenshot('offline-lock');

  await program.type('#server-input', `${program.serviceAddress}\uE007`, { clear: true });
  await program.waitInPage('the lock to lift and the sign-in form', `
    return !document.getElementById('lock-overlay').classList.contains('on') &&
           document.getElementById('login-overlay').classList.contains('on') &&
           document.getElementById('app').inert && !document.getElementById('login-overlay').inert &&
           document.querySelector('#login-form #server-row') !== null;`, [], 60000);
  assert.equal((await program.invoke('server_info')).value.base, program.serviceAddress);
});

test('signing in then reaches the local service', async () => {
  await program.type('#email', email);
  await program.type('#password', 'demo\uE007');
  await program.waitInPage('the sign-in to go through', `
    return !document.getElementById('login-overlay').classList.contains('on') &&
           document.getElementById('who').textContent === arguments[0];`, [email]);
  const logins = (await program.serviceRequest('GET', '/_fake/requests')).filter((r) => r.path === '/api/auth/login');
  assert.equal(logins.length, 1);
  assert.equal(await program.execute(lockOn), false);
});
