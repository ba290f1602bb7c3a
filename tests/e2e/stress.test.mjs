// The window process under load: thousands of task commands in flight from the page
// while a chat answer streams and a terminal prints, several rounds. Every answer of a
// task comes back on the window thread and its holder is let go there; the debug build
// ends the program loudly when a window-thread object is let go anywhere else.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readlinkSync, realpathSync } from 'node:fs';
import { basename, join } from 'node:path';
import { Program, processesWith } from './lib/harness.mjs';

const sse = (event, data) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
const ROUNDS = 3;
const INVOKES_PER_ROUND = 3000;

let program;
let project;
before(async () => {
  program = await Program.start({
    fakeService: true,
    env: { KELMO_SESSION_PROBE_SECONDS: '1' },
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      mkdirSync(project);
      p.approveFolder(project, { exec: true });
    },
  });
  await program.waitForProbeLoop();
  await program.signIn('stress@varno.kr');
  // On a small machine a round of thousands of calls may take long.
  await program.webdriver.setTimeouts({ script: 300000 });
});
after(async () => {
  await program?.stop();
});

const programProcess = () =>
  processesWith(`HOME=${program.home}`).find((pid) => {
    try {
      return basename(readlinkSync(`/proc/${pid}/exe`)) === 'kelmo-desktop';
    } catch {
      return false;
    }
  });

// In the page: many task commands at once, answered or failed, counted.
const FLOOD_OF_TASKS = `
  const [count, done] = arguments;
  const names = ['session_check', 'usage_get', 'conversations_list', 'session_status'];
  const calls = [];
  for (let i = 0; i < count; i++) calls.push(window.__SHELL__.core.invoke(names[i % names.length], {}));
  Promise.allSettled(calls).then((outcomes) => done(outcomes.length));`;

test('thousands of task commands in flight beside a streaming chat and a printing terminal leave the window alive', async () => {
  const pid = programProcess();
  assert.ok(pid, 'the program runs');

  const opened = await program.invoke('pty_spawn', { alias: 'stress-term', kind: 'shell', cwd: project, cols: 100, rows: 30 });
  assert.equal(opened.ok, true, JSON.stringify(opened));

  for (let round = 1; round <= ROUNDS; round++) {
    await program.serviceRequest('POST', '/_fake/script', {
      path: '/api/chat',
      chunks: [sse('meta', { conversationId: `c-stress-${round}` }), { text: sse('delta', { text: '가' }), repeat: 20000 },
               sse('done', {})],
    });
    const chat = program.invoke('chat_send', { conversationId: null, message: `round ${round}` });
    const printing = Buffer.from('seq 1 200000\n').toString('base64');
    assert.equal((await program.invoke('pty_write', { alias: 'stress-term', data: printing })).ok, true);

    const answered = await program.webdriver.executeAsync(FLOOD_OF_TASKS, [INVOKES_PER_ROUND]);
    assert.equal(answered, INVOKES_PER_ROUND, `round ${round}: every call settled`);
    assert.equal((await chat).ok, true, `round ${round}: the chat answer ended`);
    assert.equal(programProcess(), pid, `round ${round}: the program is alive`);
  }

  const status = await program.invoke('session_status', {});
  assert.equal(status.value.ok, true, 'the page answers at the end, still signed in');
});
