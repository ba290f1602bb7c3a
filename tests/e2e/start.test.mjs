// A new user's first run: the program started with the service address for the
// run, and ./scripts/run with the local demo service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, processesWith, programPath, repoRoot, waitFor } from './lib/harness.mjs';

const email = 'first-run@varno.kr';
const refusal = 'https 주소만 씁니다(개발용 localhost 는 예외).';

const signInForm = `
  return document.getElementById('login-overlay').classList.contains('on') &&
         !document.getElementById('lock-overlay').classList.contains('on');`;

async function signIn(program) {
  await program.waitInPage('the sign-in form', signInForm);
  await program.type('#email', email);
  await program.type('#password', 'demo');
  await program.click('#login-btn');
  await program.waitInPage('the sign-in to go through', `
    return !document.getElementById('login-overlay').classList.contains('on') &&
           document.getElementById('who').textContent === arguments[0];`, [email]);
}

test('a refused --server address ends the program with status 2 before any window', () => {
  for (const args of [['--server', 'http://example.com'], ['--server', 'ftp://x'], ['--server', ''], ['--server=http://127.0.0.1x'], ['--server']]) {
    // No display at all: a program that got as far as a window would fail otherwise.
    const run = spawnSync(programPath, args, { env: { PATH: process.env.PATH, LANG: 'C.UTF-8' }, encoding: 'utf8' });
    assert.equal(run.status, 2, args.join(' '));
    assert.equal(run.stderr.trim(), refusal, args.join(' '));
  }
});

test('without a display the program ends with status 101 and its text, touching no state file', () => {
  const data = mkdtempSync(join(tmpdir(), 'kelmo-nodisplay-'));
  try {
    const env = { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: data, XDG_DATA_HOME: join(data, 'share') };
    const run = spawnSync(programPath, [], { env, encoding: 'utf8', timeout: 60000 });
    assert.equal(run.status, 101, run.stderr);
    assert.equal(run.stderr.trim().split('\n').at(-1), '바노 켈모를 띄우지 못했습니다: 화면에 연결하지 못했습니다');
    assert.equal(existsSync(join(data, 'share', 'kr.varno.kelmo.desktop')), false);
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
});

test('with --server the page asks the service at once and signing in reaches it', async () => {
  const program = await Program.start({ fakeService: true });
  try {
    await signIn(program);
    const logins = (await program.serviceRequest('GET', '/_fake/requests')).filter((r) => r.path === '/api/auth/login');
    assert.equal(logins.length, 1);
    const info = await program.invoke('server_info');
    assert.deepEqual(info.value, { base: program.serviceAddress, who: email });
  } finally {
    await program.stop();
  }
});

test('real Tab and Shift+Tab keys from the e-mail field never leave the sign-in form', async () => {
  const program = await Program.start({ fakeService: true });
  try {
    await program.waitInPage('the sign-in form', signInForm);
    // Where the focus is after each Tab that reaches the page (WebKitGTK names Shift+Tab
    // "Unidentified"; its code is "Tab").
    await program.execute(`
      window.__tabs = [];
      window.addEventListener('keyup', (ev) => {
        if (ev.code !== 'Tab') return;
        const a = document.activeElement;
        window.__tabs.push(a && a.closest('#login-overlay') ? a.id : 'outside: ' + (a ? a.tagName + '#' + a.id : 'none'));
      }, true);`);
    await program.type('#email', '\uE004'.repeat(25));
    await program.type('#email', `\uE008${'\uE004'.repeat(25)}\uE000`);
    const seen = await program.waitInPage('50 Tabs at the page', 'return window.__tabs.length >= 50 && window.__tabs;', [], 15000)
      .catch(() => program.execute('return window.__tabs;'));
    assert.equal(seen.length, 50, seen.join(' '));
    const stops = ['email', 'password', 'login-btn'];
    assert.deepEqual(seen.filter((id) => !stops.includes(id)), [], seen.join(' '));
    assert.deepEqual([...new Set(seen.slice(0, 25))].sort(), [...stops].sort(), 'Tab reaches every field');
    assert.deepEqual([...new Set(seen.slice(25))].sort(), [...stops].sort(), 'Shift+Tab reaches every field');
    assert.equal(await program.execute("return document.getElementById('app').inert;"), true);
  } finally {
    await program.stop();
  }
});

// The service ./scripts/run started for this program, found by the program's own home.
const servicesOf = (program) =>
  processesWith(`HOME=${program.home}`).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('kelmo-fake-service');
    } catch {
      return false;
    }
  });

test('./scripts/run starts the demo service, the window signs in with "demo", and closing it stops the service', async () => {
  const program = await Program.start({
    binary: join(repoRoot, 'scripts/run'),
    // The test command has built the debug program already; the run reuses it.
    env: { KELMO_RUN_PRESET: 'debug' },
  });
  try {
    assert.equal(servicesOf(program).length, 1);
    await signIn(program);
    await program.webdriver.deleteSession();
    await waitFor('the demo service to stop with the window', () => servicesOf(program).length === 0, { limitMs: 20000 });
  } finally {
    await program.stop();
  }
});
