// Ending the program: a signal ends it as closing its window does, and either
// way its terminals are hung up, so that the jobs of their shells end with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, processesWith, programPath, startXvfb, stopProcess, waitFor } from './lib/harness.mjs';

const kJobs = 1000;

// Whether the process still runs; a zombie its parent has not reaped yet counts as gone.
function runs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return !/^[ZX]$/.test(stat.slice(stat.lastIndexOf(')') + 2)[0]);
  } catch {
    return false;
  }
}

// The running processes of `sleep {seconds}`.
function sleepers(seconds) {
  const wanted = `sleep\0${seconds}\0`;
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'latin1') === wanted && runs(entry)) found.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return found;
}

// The program itself among the processes of its run (its shells and web processes share the marker).
function programProcess(program) {
  const binary = realpathSync(programPath);
  const own = processesWith(`HOME=${program.home}`).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
  assert.equal(own.length, 1, `one program process: ${own}`);
  return own[0];
}

// A signed-in program with a shell in an exec-approved folder that started `kJobs`
// background jobs of a sleep that no other process runs.
async function programWithJobs() {
  let project;
  const program = await Program.start({
    fakeService: true,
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
    const opened = await program.invoke('pty_spawn', { alias: 'jobs', kind: 'shell', cwd: project, cols: 120, rows: 30 });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    // Half of the jobs keep the terminal as their standard streams; the other half
    // hear of the hang-up only from their shell.
    const line = `for i in $(seq ${kJobs / 2}); do sleep ${seconds} & sleep ${seconds} </dev/null >/dev/null 2>&1 & done\n`;
    const written = await program.invoke('pty_write', { alias: 'jobs', data: Buffer.from(line).toString('base64') });
    assert.equal(written.ok, true, JSON.stringify(written));
    await waitFor(`${kJobs} jobs`, () => sleepers(seconds).length === kJobs, { limitMs: 60000 });
  } catch (error) {
    await program.stop();
    throw error;
  }
  return { program, seconds, pid: programProcess(program) };
}

async function assertJobsEndWithProgram({ program, seconds, pid }) {
  try {
    await waitFor('the program to end', () => !runs(pid), { limitMs: 30000, everyMs: 50 });
    await waitFor('the jobs to end', () => sleepers(seconds).length === 0, { limitMs: 5000, everyMs: 100 }).catch(() => {
      assert.fail(`${sleepers(seconds).length} of ${kJobs} jobs outlived the program`);
    });
  } finally {
    await program.stop();
  }
}

test('SIGTERM to the program ends the jobs of its terminals', async () => {
  const run = await programWithJobs();
  process.kill(run.pid, 'SIGTERM');
  await assertJobsEndWithProgram(run);
});

test('closing the window ends the jobs of its terminals', async () => {
  const run = await programWithJobs();
  // WebDriver's close-window: the view asks to close, and the window goes as the user's close takes it.
  await run.program.webdriver.request('DELETE', run.program.webdriver.session('/window'));
  await assertJobsEndWithProgram(run);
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
