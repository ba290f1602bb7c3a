// The real folder picker behind grant_pick: it opens in the home folder, one
// folder chosen there becomes a grant, and a cancel answers null. Keys reach
// the dialog through xdotool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { Program, waitFor } from './lib/harness.mjs';

let program;
let project;
before(async () => {
  program = await Program.start({
    fakeService: true,
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      mkdirSync(project);
    },
  });
  // grant_pick stands behind the session gate: sign in to the local service.
  const login = await program.invoke('auth_login', { email: 'e2e@varno.kr', password: 'demo' });
  assert.equal(login.ok, true, JSON.stringify(login));
  await waitFor('the session to open', async () => (await program.invoke('session_status')).value.ok === true);
});
after(async () => {
  await program?.stop();
});

function xdotool(...args) {
  try {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: program.xvfb.display }, stdio: 'pipe' })
      .toString();
  } catch {
    return '';  // no visible window yet, or no focus to read
  }
}

const visibleWindows = () => new Set(xdotool('search', '--onlyvisible', '--name', '.*').split(/\s+/).filter(Boolean));

// Starts grant_pick, waits for the picker's window, sends the keys, and answers grant_pick's outcome.
async function pickWith(keys) {
  const before = visibleWindows();
  const answer = program.invoke('grant_pick', { read: true, write: false, exec: false });
  const dialog = await waitFor('the folder picker', () => [...visibleWindows()].find((id) => !before.has(id)));
  await new Promise((done) => setTimeout(done, 500));  // let it draw its folder
  xdotool('windowfocus', '--sync', dialog);
  keys();
  return answer;
}

test('a folder chosen by name in the home folder becomes a read grant', async () => {
  const answer = await pickWith(() => {
    xdotool('key', 'ctrl+l');
    xdotool('type', '--delay', '60', 'project');  // relative: the picker opened in the home folder
    xdotool('key', 'Return');
  });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.value.root, project);
  assert.deepEqual([answer.value.read, answer.value.write, answer.value.exec], [true, false, false]);
});

test('cancelling the picker answers null', async () => {
  const answer = await pickWith(() => xdotool('key', 'Escape'));
  assert.deepEqual(answer, { ok: true, value: null });
});

// The harness gives the program no session bus and no GSETTINGS_BACKEND; the
// driver's log carries the program's standard error.
test('the picker leaves no settings warnings on the terminal without a session bus', async () => {
  const answer = await pickWith(() => xdotool('key', 'Escape'));
  assert.deepEqual(answer, { ok: true, value: null });
  assert.doesNotMatch(program.driverLog, /dconf|dbus-launch/i, program.driverLog);
});

test('the picker has no owner window and is not modal: the window takes a real click while it is open', async () => {
  const before = visibleWindows();
  // Started without waiting, so the driver stays free while the picker is open.
  await program.execute(`window.__pick = 'waiting';
    window.__SHELL__.core.invoke('grant_pick', { read: true, write: false, exec: false })
      .then((value) => { window.__pick = value; }, (error) => { window.__pick = String(error); });`);
  const dialog = await waitFor('the folder picker', () => [...visibleWindows()].find((id) => !before.has(id)));
  const hints = execFileSync('xprop', ['-id', dialog, 'WM_TRANSIENT_FOR', '_NET_WM_STATE'],
    { env: { ...process.env, DISPLAY: program.xvfb.display } }).toString();
  assert.doesNotMatch(hints, /WM_TRANSIENT_FOR\(WINDOW\)/, hints);
  assert.doesNotMatch(hints, /MODAL/, hints);

  // Out of the way of the sidebar, then a click on the window's files tab.
  xdotool('windowmove', '--sync', dialog, '700', '300');
  const main = [...before].find((id) => xdotool('getwindowname', id).trim() === '바노 켈모');
  assert.ok(main, 'the main window');
  const spot = await program.execute(`
    const r = document.querySelector('.nav[data-tab="files"]').getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  xdotool('mousemove', '--window', main, String(spot[0]), String(spot[1]));
  xdotool('click', '1');
  await program.waitInPage('the files tab', "return document.getElementById('pane-files').classList.contains('on');", [], 10000);
  assert.equal(await program.execute('return window.__pick;'), 'waiting', 'the picker is still open');

  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', 'Escape');
  await program.waitInPage('the cancel', 'return window.__pick === null;', [], 20000);
});
