// Ending the program: a signal ends it as closing its window does, and either
// way its terminals are hung up, so that the jobs of their shells end with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { Program, processesWith, processRuns, programPath, programProcess, startXvfb, stopProcess, waitFor } from './lib/harness.mjs';

const kJobs = 1000;

// The running processes of `sleep {seconds}`.
function sleepers(seconds) {
  const wanted = `sleep\0${seconds}\0`;
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'latin1') === wanted && processRuns(entry)) found.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return found;
}

// The terminal kinds: the shell, and tmux on the run's own server (its panes run bash).
const kShell = { kind: 'shell', jobs: kJobs, env: {} };
const kTmux = { kind: 'psmux', jobs: 200, env: { SHELL: '/bin/bash' } };

// A signed-in program with a terminal of `kind` in an exec-approved folder whose shell
// started `jobs` background jobs of a sleep that no other process runs.
async function programWithJobs({ kind, jobs, env }, extraEnv = {}) {
  let project;
  const program = await Program.start({
    fakeService: true,
    env: { ...env, ...extraEnv },
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      mkdirSync(project);
      p.approveFolder(project, { exec: true });
    },
  });
  const seconds = String(4000000 + Math.floor(Math.random() * 1000000));
  try {
    const login = await program.invoke('auth_login', { email: 'exit@varno.kr', password: 'demo' });
    assert.equal(login.ok, true, JSON.stringify(login));
    await waitFor('the session to open', async () => (await program.invoke('session_status')).value.ok === true);
    const opened = await program.invoke('pty_spawn', { alias: 'jobs', kind, cwd: project, cols: 120, rows: 30 });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    // tmux takes keys once it has drawn its status line: the first session of a server of its own.
    if (kind === 'psmux') await waitFor('tmux to draw', async () => (await output(program, 'jobs')).includes('[0]'));
    // Half of the jobs keep the terminal as their standard streams; the other half
    // hear of the hang-up only from their shell.
    const line = `for i in $(seq ${jobs / 2}); do sleep ${seconds} & sleep ${seconds} </dev/null >/dev/null 2>&1 & done\n`;
    const written = await program.invoke('pty_write', { alias: 'jobs', data: Buffer.from(line).toString('base64') });
    assert.equal(written.ok, true, JSON.stringify(written));
    await waitFor(`${jobs} jobs`, () => sleepers(seconds).length === jobs, { limitMs: 60000 });
  } catch (error) {
    await program.stop();
    throw error;
  }
  return { program, seconds, jobs, pid: programProcess(program) };
}

// What the terminal has printed so far.
async function output(program, alias) {
  const attached = await program.invoke('pty_attach', { alias });
  return attached.ok && attached.value ? Buffer.from(attached.value, 'base64').toString('latin1') : '';
}

// The names in the run's private tmux folder.
function tmuxFolder(runtime) {
  try {
    return readdirSync(join(runtime, 'kelmo-tmux')).sort();
  } catch {
    return [];
  }
}

// The running tmux servers started from the run's HOME.
function tmuxServers(program) {
  return processesWith(`HOME=${program.home}`).filter((pid) => {
    try {
      return processRuns(pid) && readFileSync(`/proc/${pid}/cmdline`, 'latin1').startsWith('tmux');
    } catch {
      return false;
    }
  });
}

// The sessions on a tmux server, by its socket.
function tmuxSessions(socket) {
  return execFileSync('tmux', ['-S', socket, 'ls', '-F', '#{session_name}'], { encoding: 'utf8', env: { PATH: process.env.PATH } });
}

async function assertJobsEndWithProgram({ program, seconds, jobs, pid }) {
  try {
    await waitFor('the program to end', () => !processRuns(pid), { limitMs: 30000, everyMs: 50 });
    await waitFor('the jobs to end', () => sleepers(seconds).length === 0, { limitMs: 5000, everyMs: 100 }).catch(() => {
      assert.fail(`${sleepers(seconds).length} of ${jobs} jobs outlived the program`);
    });
    assert.deepEqual(tmuxServers(program), [], 'no tmux server of the run is left');
    assert.deepEqual(tmuxFolder(program.root), [], 'no socket or claim of the run is left');
  } finally {
    await program.stop();
  }
}

test('SIGTERM to the program ends the jobs of its terminals', async () => {
  const run = await programWithJobs(kShell);
  process.kill(run.pid, 'SIGTERM');
  await assertJobsEndWithProgram(run);
});

test('closing the window ends the jobs of its terminals', async () => {
  const run = await programWithJobs(kShell);
  await closeWindow(run.program);
  await assertJobsEndWithProgram(run);
});

// WebDriver's close-window: the view asks to close, and the window goes as the user's close takes it.
function closeWindow(program) {
  return program.webdriver.request('DELETE', program.webdriver.session('/window'));
}

for (const way of ['the close', 'SIGTERM', 'SIGHUP', 'SIGINT']) {
  test(`a job in a tmux terminal survives not ${way} of the program, nor does the run's tmux server`, async () => {
    const run = await programWithJobs(kTmux);
    if (way === 'the close') await closeWindow(run.program);
    else process.kill(run.pid, way);
    await assertJobsEndWithProgram(run);
  });
}

test('two runs keep tmux servers of their own, and a start ends only the servers of killed runs', async () => {
  // Three runs share one runtime folder, as a user's programs do.
  const runtime = mkdtempSync(join(tmpdir(), 'kelmo-e2e-runtime-'));
  const shared = { XDG_RUNTIME_DIR: runtime };
  const started = [];
  try {
    const killed = await programWithJobs(kTmux, shared);
    started.push(killed);
    const live = await programWithJobs(kTmux, shared);
    started.push(live);
    const socketOf = (run) => {
      const names = tmuxFolder(runtime).filter((name) => name.startsWith(`server-${run.pid}-`) && !name.endsWith('.claim'));
      assert.equal(names.length, 1, `one socket of run ${run.pid}: ${tmuxFolder(runtime)}`);
      return join(runtime, 'kelmo-tmux', names[0]);
    };
    const killedSocket = socketOf(killed);
    const liveSocket = socketOf(live);
    // Each server holds only its own run's session.
    assert.equal(tmuxSessions(killedSocket), '0\n');
    assert.equal(tmuxSessions(liveSocket), '0\n');

    process.kill(killed.pid, 'SIGKILL');
    await waitFor('the killed program to end', () => !processRuns(killed.pid), { limitMs: 30000, everyMs: 50 });
    // Nothing of the killed run ends its server: its session and jobs live on.
    assert.equal(tmuxSessions(killedSocket), '0\n');
    assert.equal(sleepers(killed.seconds).length, killed.jobs);

    const next = await Program.start({ fakeService: true, env: { ...kTmux.env, ...shared } });
    started.push({ program: next });
    await waitFor('the killed run\'s jobs to end', () => sleepers(killed.seconds).length === 0, { limitMs: 30000 });
    await waitFor('the killed run\'s socket and claim to go', () =>
      tmuxFolder(runtime).every((name) => !name.startsWith(`server-${killed.pid}-`)), { limitMs: 10000 });
    assert.deepEqual(tmuxServers(killed.program), []);
    // The live run's server, session and jobs stay, and so do its socket and claim.
    await new Promise((done) => setTimeout(done, 1000));
    assert.equal(sleepers(live.seconds).length, live.jobs);
    assert.equal(tmuxSessions(liveSocket), '0\n');
    assert.deepEqual(tmuxFolder(runtime), [basename(liveSocket), `${basename(liveSocket)}.claim`]);
  } finally {
    for (const run of started) await run.program.stop();
    rmSync(runtime, { recursive: true, force: true });
  }
});

test('SIGTERM, SIGINT and SIGHUP end the program as closing its window does, with status 0', async () => {
  const root = mkdtempSync(join(tmpdir(), 'kelmo-e2e-exit-'));
  const xvfb = await startXvfb();
  try {
    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
      // A service address that answers at once, refusing: no probe leaves the machine.
      const child = spawn(programPath, ['--server', 'http://127.0.0.1:9'], {
        stdio: 'ignore',
        env: { PATH: process.env.PATH, HOME: root, XDG_DATA_HOME: join(root, 'data'), XDG_RUNTIME_DIR: root,
               DISPLAY: xvfb.display, GSETTINGS_BACKEND: 'memory', WEBKIT_DISABLE_COMPOSITING_MODE: '1', LANG: 'C.UTF-8' },
      });
      try {
        const ended = new Promise((done) => child.once('exit', (code, by) => done({ code, by })));
        await waitFor('the window', () => execFileSync('xdotool', ['search', '--name', '^바노 켈모$'], {
          env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'pipe' }).length > 0, { limitMs: 30000 });
        child.kill(signal);
        assert.deepEqual(await ended, { code: 0, by: null }, signal);
      } finally {
        await stopProcess(child);
      }
    }
  } finally {
    await stopProcess(xvfb.process);
    rmSync(root, { recursive: true, force: true });
  }
});
