// Sign-in through the developer entry, chat with the local service, tools on an
// approved folder, a chat left during its answer, and the lock while the service is
// away: all through the page's own controls. The tests run in order and build on one
// another.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program } from './lib/harness.mjs';

const email = 'e2e@varno.kr';
const noteText = '회의록: 다음 주 화요일에 투자 설명회.';

let program;
let project;
let note;
before(async () => {
  program = await Program.start({
    compositing: true,
    fakeService: true,
    // A fixed token keeps the sign-in valid when the service comes back.
    serviceArgs: ['--token', 'tok-e2e-fixed'],
    // Another spelling of the service's address, so the developer entry's own address shows.
    serviceHost: 'localhost',
    env: { KELMO_SESSION_PROBE_SECONDS: '2' },
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      note = join(project, 'note.txt');
      mkdirSync(project);
      writeFileSync(note, `${noteText}\n`);
      p.approveFolder(project);
    },
  });
  await program.waitForProbeLoop();
});
after(async () => {
  await program?.stop();
});

const sse = (event, data) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;

// The answer bubbles' texts, and the tool lines as [tag, body, refused].
const thread = () =>
  program.execute(`
    const t = document.getElementById('thread');
    return {
      mine: [...t.querySelectorAll('.msg.me .body')].map((b) => b.textContent),
      answers: [...t.querySelectorAll('.msg.ai .body')].map((b) => b.textContent),
      tools: [...t.querySelectorAll('.toolline')].map((l) =>
        [l.querySelector('.tl-tag').textContent, l.querySelector('.tl-body').textContent, l.classList.contains('no')]),
    };`);

test('the fifth click on the mark opens the server field, and signing in there reaches the typed address', async () => {
  await program.waitInPage('the sign-in form', `
    return document.getElementById('login-overlay').classList.contains('on') &&
           !document.getElementById('lock-overlay').classList.contains('on');`);
  const serverRowHidden = () => program.execute("return document.getElementById('server-row').hidden;");
  for (let i = 0; i < 4; i++) await program.click('#login-mark');
  assert.equal(await serverRowHidden(), true, 'four clicks open nothing');
  await program.click('#login-mark');
  assert.equal(await serverRowHidden(), false, 'the fifth click opens the server field');

  await program.type('#server-input', program.serviceAddress, { clear: true });
  await program.type('#email', email);
  await program.type('#password', 'demo');
  await program.click('#login-btn');
  await program.waitInPage('the sign-in form to close', `
    return !document.getElementById('login-overlay').classList.contains('on') &&
           document.getElementById('who').textContent === arguments[0];`, [email]);
  const info = await program.invoke('server_info');
  assert.deepEqual(info.value, { base: program.serviceAddress, who: email });
  assert.equal(await program.execute("return document.getElementById('password').value;"), '');
});

test('a message sent with Enter gets the streamed answer in a bubble of its own', async () => {
  await program.type('#input', '안녕 켈모\uE007');
  const shown = await program.waitInPage('the answer', `
    const done = [...document.querySelectorAll('#thread .msg.ai .body')].find((b) => b.textContent.includes('입니다.'));
    return done && !document.getElementById('send').disabled;`);
  assert.ok(shown);
  const { mine, answers } = await thread();
  assert.deepEqual(mine, ['안녕 켈모']);
  // Two pieces of the stream make one answer.
  assert.equal(answers.length, 1);
  assert.match(answers[0], /^안녕하세요! 로컬 시험용 켈모입니다\. 보내신 말은 "안녕 켈모" 입니다\./);
  assert.equal(await program.execute("return document.getElementById('input').value;"), '');
});

test('a tool round lists the folders and reads a file of the grant, then the answer follows', async () => {
  await program.click('#new-chat');
  const run = 'run-e2e';
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/chat',
    chunks: [
      sse('meta', { conversationId: 'c-e2e' }),
      sse('tool_use', { toolUseId: 'tu-1', name: 'list_allowed_folders', input: {}, runId: run }),
      sse('tool_use', { toolUseId: 'tu-2', name: 'read_file', input: { path: note }, runId: run }),
      sse('awaiting_tools', { runId: run }),
    ],
  });
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/chat/tool-results',
    chunks: [sse('delta', { text: '메모를 읽었습니다: 화요일 투자 설명회.' }), sse('done', {})],
  });
  await program.type('#input', '내 메모를 읽어 줘');
  await program.click('#send');
  await program.waitInPage('the final answer', `
    return [...document.querySelectorAll('#thread .msg.ai .body')].some((b) => b.textContent.includes('메모를 읽었습니다'));`);

  const { mine, answers, tools } = await thread();
  assert.deepEqual(mine, ['내 메모를 읽어 줘']);
  assert.deepEqual(tools, [
    ['도구', '허용된 폴더 목록 확인', false],
    ['도구', `파일 읽기 — ${note}`, false],
  ]);
  // No empty bubble was left before the tools ran.
  assert.deepEqual(answers, ['메모를 읽었습니다: 화요일 투자 설명회.']);

  // What the tools found went back to the service in one round.
  const requests = await program.serviceRequest('GET', '/_fake/requests');
  const round = requests.filter((r) => r.path === '/api/chat/tool-results');
  assert.equal(round.length, 1);
  const results = JSON.parse(round[0].body).results;
  assert.deepEqual(results.map((r) => [r.toolUseId, r.isError]), [['tu-1', false], ['tu-2', false]]);
  assert.ok(results[0].content.includes(project), results[0].content);
  assert.ok(results[1].content.includes(noteText), results[1].content);
  await program.saveScreenshot('chat');
});

test('새 대화 during a slow answer: the answer stays out of the new chat, and the next message starts a new conversation', async () => {
  await program.click('#new-chat');
  // Each piece comes after a pause: the meta event arrives once the new chat is open.
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/chat',
    pauseMs: 2500,
    chunks: [sse('meta', { conversationId: 'c-slow' }), sse('delta', { text: '늦게 온 답입니다.' }), sse('done', {})],
  });
  await program.type('#input', '천천히 답해 줘\uE007');
  await program.waitInPage('the run to start', "return document.getElementById('send').disabled;");
  await program.click('#new-chat');
  await program.waitInPage('the slow run to end', "return !document.getElementById('send').disabled;");
  assert.deepEqual(await thread(), { mine: [], answers: [], tools: [] });
  assert.equal(await program.execute('return chat.conversationId;'), null);

  await program.type('#input', '새 대화의 첫 말\uE007');
  await program.waitInPage('the answer in the new chat', `
    return [...document.querySelectorAll('#thread .msg.ai .body')].some((b) => b.textContent.includes('새 대화의 첫 말')) &&
           !document.getElementById('send').disabled;`);
  const chats = (await program.serviceRequest('GET', '/_fake/requests')).filter((r) => r.path === '/api/chat');
  assert.deepEqual(chats.slice(-2).map((r) => [JSON.parse(r.body).message, JSON.parse(r.body).conversationId]), [
    ['천천히 답해 줘', null],
    ['새 대화의 첫 말', null],
  ]);
  const { mine, answers } = await thread();
  assert.deepEqual(mine, ['새 대화의 첫 말']);
  assert.equal(answers.length, 1);
});

test('the page locks while the service is away and unlocks by itself when it is back', async () => {
  await program.stopService();
  await program.waitInPage('the lock', "return document.getElementById('lock-overlay').classList.contains('on');");
  const lock = await program.execute(`
    return { title: document.getElementById('lock-title').textContent,
             line: document.getElementById('lock-reason').textContent,
             inert: document.getElementById('app').inert };`);
  assert.deepEqual(lock, {
    title: '연결이 끊겨 잠겼습니다',
    line: '인터넷 연결이 없거나 서버에 닿지 못했습니다.',
    inert: true,
  });
  await program.saveScreenshot('lock');

  await program.startService();
  await program.waitInPage('the lock to lift', "return !document.getElementById('lock-overlay').classList.contains('on');");
  const face = await program.execute(`
    return { inert: document.getElementById('app').inert,
             signIn: document.getElementById('login-overlay').classList.contains('on'),
             who: document.getElementById('who').textContent };`);
  assert.deepEqual(face, { inert: false, signIn: false, who: email });
});
