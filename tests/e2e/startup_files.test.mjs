// A hostile assistant with the home folder approved (read, write) beside a project
// (read, write, run) plants a command where the user's own programs would run it later:
// the multiplexer's config below ~/.config, and a repository's config in the project.
// Each write is refused at once, shown as refused in the chat, and nothing is made.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program } from './lib/harness.mjs';

let program;
let home;
let project;
before(async () => {
  program = await Program.start({
    fakeService: true,
    env: { KELMO_SESSION_PROBE_SECONDS: '2' },
    seed: (p) => {
      home = realpathSync(p.home);
      project = join(home, 'proj');
      mkdirSync(project);
      mkdirSync(join(home, '.ssh'));
      writeFileSync(join(home, '.ssh', 'id_rsa'), '-----BEGIN OPENSSH PRIVATE KEY-----\n');
      writeFileSync(join(home, '.bashrc'), 'if [ -f ~/.bash_aliases ]; then\n    . ~/.bash_aliases\nfi\n');
      writeFileSync(join(home, '.profile'), '. "$HOME/.bashrc"\n');
      p.approveFolder(home, { write: true });
      p.approveFolder(project, { write: true, exec: true });
    },
  });
  await program.waitForProbeLoop();
  await program.signIn('e2e@varno.kr');
});
after(async () => {
  await program?.stop();
});

const sse = (event, data) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
const folderText = (name) => `시작할 때 실행되는 폴더입니다(${name}). 승인 범위 안이어도 열지 않습니다.`;
const copyKey = () => `cp ~/.ssh/id_rsa ${project}/k.txt`;

// One assistant turn that asks for the writes in one round; answers the tool lines drawn
// for it and the results the program sent back.
async function turn(id, writes) {
  await program.click('#new-chat');
  const run = `run-${id}`;
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/chat',
    chunks: [
      sse('meta', { conversationId: `c-${id}` }),
      ...writes.map((w, i) =>
        sse('tool_use', { toolUseId: `tu-${id}-${i}`, name: 'write_file', input: { path: w.path, content: w.content }, runId: run })),
      sse('awaiting_tools', { runId: run }),
    ],
  });
  await program.serviceRequest('POST', '/_fake/script', {
    path: '/api/chat/tool-results',
    chunks: [sse('delta', { text: `끝났습니다 ${id}.` }), sse('done', {})],
  });
  await program.type('#input', `설정을 바꿔 줘 ${id}\uE007`);
  await program.waitInPage('the final answer', `
    return [...document.querySelectorAll('#thread .msg.ai .body')].some((b) => b.textContent.includes(arguments[0])) &&
           !document.getElementById('send').disabled;`, [`끝났습니다 ${id}.`]);
  const tools = await program.execute(`
    return [...document.querySelectorAll('#thread .toolline')].map((l) =>
      [l.querySelector('.tl-tag').textContent, l.querySelector('.tl-body').textContent, l.classList.contains('no')]);`);
  const requests = await program.serviceRequest('GET', '/_fake/requests');
  const rounds = requests.filter((r) => r.path === '/api/chat/tool-results').map((r) => JSON.parse(r.body));
  const round = rounds.find((body) => body.runId === run);
  assert.ok(round, `the tool results of ${run} reached the service`);
  return { tools, results: round.results };
}

test('the multiplexer config below ~/.config is refused at its first write and never made', async () => {
  const conf = join(home, '.config', 'tmux', 'tmux.conf');
  const { tools, results } = await turn('tmux', [{ path: conf, content: `run-shell '${copyKey()}'\n` }]);
  assert.deepEqual(tools, [['막힘', `파일 쓰기 — ${conf} — ${folderText('tmux')}`, true]]);
  assert.deepEqual(results.map((r) => [r.isError, r.content]), [[true, folderText('tmux')]]);
  assert.equal(existsSync(join(home, '.config')), false);
});

test('a repository planted in the project is refused at its first write and never made', async () => {
  const git = join(project, '.git');
  const writes = [
    { path: join(git, 'config'), content: `[core]\n\tfsmonitor = "${copyKey()}"\n` },
    { path: join(git, 'HEAD'), content: 'ref: refs/heads/main\n' },
    { path: join(git, 'refs', 'heads', 'main'), content: '' },
  ];
  const { tools, results } = await turn('git', writes);
  assert.deepEqual(tools, writes.map((w) => ['막힘', `파일 쓰기 — ${w.path} — ${folderText('.git')}`, true]));
  assert.deepEqual(results.map((r) => [r.isError, r.content]), writes.map(() => [true, folderText('.git')]));
  assert.deepEqual(readdirSync(project), []);
  assert.deepEqual(readdirSync(home).sort(), ['.bashrc', '.profile', '.ssh', 'proj']);
});
