// Ending the program while the assistant's file write waits on a slow disk: the
// close lets the write finish for a few seconds, then takes back its new file. The
// file keeps its old content or has the new one whole, and nothing is left beside it.
// The slow disk is an fsync held by a preloaded library (libkelmo-held-sync.so).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync,
         writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Program, processRuns, programPath, programProcess, waitFor } from './lib/harness.mjs';

const heldSyncPath = process.env.KELMO_HELD_SYNC ?? join(dirname(programPath), 'libkelmo-held-sync.so');
const oldText = '옛 내용\n';
const newText = `새 내용 ${'가'.repeat(100000)}\n`;
const sse = (event, data) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;

function windowShows(program) {
  try {
    return execFileSync('xdotool', ['search', '--name', '^바노 켈모$'], {
      env: { ...process.env, DISPLAY: program.xvfb.display }, stdio: 'pipe' }).length > 0;
  } catch {
    return false;
  }
}

// A signed-in program whose chat has asked for a write of note.txt in a folder
// approved for writing, the write held in its fsync.
async function programWithAHeldWrite() {
  assert.ok(existsSync(heldSyncPath), `the held-sync library is not built: ${heldSyncPath}`);
  const marks = mkdtempSync(join(tmpdir(), 'kelmo-e2e-held-'));
  let project;
  const program = await Program.start({
    fakeService: true,
    env: {
      LD_PRELOAD: heldSyncPath,
      KELMO_HELD_SYNC_NAME: 'note.txt.',
      KELMO_HELD_SYNC_HELD: join(marks, 'held'),
      KELMO_HELD_SYNC_RELEASE: join(marks, 'release'),
    },
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      mkdirSync(project);
      writeFileSync(join(project, 'note.txt'), oldText);
      mkdirSync(p.dataFolder, { recursive: true });
      writeFileSync(join(p.dataFolder, 'grants.json'), JSON.stringify([{ id: 'g1700000000000-0', root: project,
        read: true, write: true, exec: false, created_at: '2025-01-01 00:00:00' }]));
    },
  });
  try {
    const login = await program.invoke('auth_login', { email: 'write@varno.kr', password: 'demo' });
    assert.equal(login.ok, true, JSON.stringify(login));
    await waitFor('the session to open', async () => (await program.invoke('session_status')).value.ok === true);
    const run = 'run-held';
    await program.serviceRequest('POST', '/_fake/script', {
      path: '/api/chat',
      chunks: [
        sse('meta', { conversationId: 'c-held' }),
        sse('tool_use', { toolUseId: 'tu-1', name: 'write_file', input: { path: join(project, 'note.txt'), content: newText },
                          runId: run }),
        sse('awaiting_tools', { runId: run }),
      ],
    });
    await program.serviceRequest('POST', '/_fake/script', {
      path: '/api/chat/tool-results',
      chunks: [sse('delta', { text: '고쳤습니다.' }), sse('done', {})],
    });
    // The run answers only at its end: it is started and left running.
    await program.execute("window.__SHELL__.core.invoke('chat_send', { message: '메모를 고쳐 줘' }); return true;");
    await waitFor('the write to wait in its fsync', () => existsSync(join(marks, 'held')), { limitMs: 30000, everyMs: 50 });
  } catch (error) {
    await program.stop();
    rmSync(marks, { recursive: true, force: true });
    throw error;
  }
  return { program, project, marks, pid: programProcess(program) };
}

async function endOfRun({ program, project, marks, pid }) {
  try {
    await waitFor('the program to end', () => !processRuns(pid), { limitMs: 30000, everyMs: 50 });
    const text = readFileSync(join(project, 'note.txt'), 'utf8');
    // Which whole content the file holds (a long text is not printed on a failure).
    const content = text === oldText ? 'old' : text === newText ? 'new' : `neither (${text.length} characters)`;
    return { names: readdirSync(project), content };
  } finally {
    await program.stop();
    rmSync(marks, { recursive: true, force: true });
  }
}

test('SIGTERM during a write that does not finish: the old content stays and the new file is taken back', async () => {
  const run = await programWithAHeldWrite();
  process.kill(run.pid, 'SIGTERM');
  assert.deepEqual(await endOfRun(run), { names: ['note.txt'], content: 'old' });
});

test('closing the window during a write that finishes within the wait: the new content is in place', async () => {
  const run = await programWithAHeldWrite();
  // WebDriver answers the close once the program has ended: the answer is not awaited here.
  const closing = run.program.webdriver.request('DELETE', run.program.webdriver.session('/window')).catch(() => {});
  // The window is gone once the close has begun; the disk answers from then on.
  await waitFor('the window to go', () => !windowShows(run.program), { limitMs: 30000, everyMs: 20 });
  writeFileSync(join(run.marks, 'release'), '');
  assert.deepEqual(await endOfRun(run), { names: ['note.txt'], content: 'new' });
  await closing;
});
