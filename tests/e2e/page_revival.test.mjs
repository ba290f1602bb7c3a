// The page comes back when the web process that draws it dies: the window loads it
// again and the page rebuilds itself from the core. WebDriver gives up its session
// when the page's process dies, so the new page is watched from the assistant
// service's side: at start-up a signed-in page asks the core for the conversation
// list, which only the page does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Program, processesNamed, waitFor } from './lib/harness.mjs';

let program;
before(async () => {
  program = await Program.start({ fakeService: true, env: { KELMO_SESSION_PROBE_SECONDS: '2' } });
  await program.waitForProbeLoop();
  await program.signIn('revival@varno.kr');
});
after(async () => {
  await program?.stop();
});


const conversationLists = async () =>
  (await program.serviceRequest('GET', '/_fake/requests')).filter((r) => r.path === '/api/conversations').length;

// Windows of the program on its display with the program's title: the main one and any message box.
const titledWindows = () => {
  try {
    return execFileSync('xdotool', ['search', '--name', '^바노 켈모$'], {
      env: { ...process.env, DISPLAY: program.xvfb.display },
      encoding: 'utf8',
    }).split('\n').filter(Boolean).length;
  } catch {
    return 0;  // none found
  }
};

// Kills the page's web processes; answers once a new one runs.
async function killPage() {
  const before = processesNamed(program, 'WebKitWebProcess');
  assert.ok(before.length > 0, 'the program has a web process');
  for (const pid of before) process.kill(pid, 'SIGKILL');
  await waitFor('the old web process to go', () => processesNamed(program, 'WebKitWebProcess').every((pid) => !before.includes(pid)));
}

test('a killed page comes back twice with the signed-in view, and the third death within a minute asks for a restart', async () => {
  const [main] = processesNamed(program, 'kelmo-desktop');
  assert.ok(main, 'the program runs');
  await waitFor('the page asking for the conversation list', async () => (await conversationLists()) > 0);
  const windows = titledWindows();

  for (let death = 1; death <= 2; death++) {
    const asked = await conversationLists();
    await killPage();
    // The new page runs its start-up: the core answers it, signed in as before.
    await waitFor(`the page back after death ${death}`, async () => (await conversationLists()) > asked);
  }

  const asked = await conversationLists();
  await killPage();
  await waitFor('a message box beside the window', () => titledWindows() > windows);
  await new Promise((done) => setTimeout(done, 3000));
  assert.equal(await conversationLists(), asked, 'no page is loaded after the third death');
  assert.deepEqual(processesNamed(program, 'kelmo-desktop'), [main], 'the program itself lives on');
});
