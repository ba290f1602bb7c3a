'use strict';
// The chat view: drawing model text, the run and its events, the composer, conversations and
// the starter cards.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { Harness, fail, deferred, eventually, SIGNED_IN } = require('./harness.js');

const h = new Harness();
before(() => h.start());
after(() => h.stop());
afterEach(async () => assert.deepEqual(await h.closeAll(), []));

// Opens a signed-in page whose chat_send waits until the test releases it, and sends `text`.
async function startRun(overrides = {}, text = '질문') {
  const answer = deferred();
  const s = await h.open({ ...SIGNED_IN, chat_send: () => answer.promise, ...overrides });
  await s.page.fill('#input', text);
  await s.page.press('#input', 'Enter');
  await eventually(() => assert.equal(s.callsOf('chat_send').length, 1));
  return { s, answer };
}

const chat = (kind, data) => ['chat', { kind, data: data || {} }];

async function fireAll(s, events) {
  for (const [name, payload] of events) await s.fire(name, payload);
}

// Each message or tool line of the thread as [class, text].
function threadItems(s) {
  return s.page.$$eval('#thread > .msg, #thread > .toolline', (nodes) => nodes.map((n) => [
    n.className,
    n.classList.contains('msg') ? n.querySelector('.body').textContent : n.textContent,
  ]));
}

test('model text with markup is shown literally', async () => {
  const { s, answer } = await startRun();
  const evil = '<b>굵게</b> <img src=x onerror="window.__hit=1"> & <script>window.__hit=2</script>';
  await fireAll(s, [chat('delta', { text: evil }), chat('done')]);
  answer.resolve(null);
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  const bodies = await s.texts('#thread .msg.ai .body');
  assert.deepEqual(bodies, [evil]);
  assert.equal(await s.page.locator('#thread img, #thread b, #thread script').count(), 0);
  assert.equal(await s.page.evaluate(() => window.__hit), undefined);
});

test('fences become code boxes: a language tag is dropped, an unclosed fence runs to the end', async () => {
  const { s } = await startRun();
  await fireAll(s, [chat('delta', { text: '보세요:\n```py3\nprint("<a>")\n``` 끝.\n```' })]);
  const parts = await s.page.$eval('#thread .msg.ai .body', (b) => [...b.childNodes].map((n) =>
    n.nodeName === 'PRE' ? ['code', n.querySelector('code').textContent] : ['text', n.textContent]));
  assert.deepEqual(parts, [
    ['text', '보세요:\n'],
    ['code', 'print("<a>")\n'],
    ['text', ' 끝.\n'],
    ['code', ''],
  ]);

  // A split fence keeps drawing right as deltas add to it; text after a space is not a tag.
  await fireAll(s, [chat('done'), chat('delta', { text: '``' }), chat('delta', { text: '`js x\ny' })]);
  const code = await s.texts('#thread .msg.ai:last-child pre code');
  assert.deepEqual(code, ['js x\ny']);
});

test('a tools-only turn leaves no empty bubble; the answer after the tools opens a new one', async () => {
  const { s, answer } = await startRun();
  await fireAll(s, [
    chat('meta', { conversationId: 'c9' }),
    chat('awaiting_tools'),
    ['tool', { name: 'list_allowed_folders', summary: '허용된 폴더 보기', ok: true, detail: '' }],
    ['tool', { name: 'read_file', summary: '파일 읽기 C:\\secret.txt', ok: false, detail: '승인된 폴더 밖입니다' }],
    ['tool', { name: 'read_file', summary: '파일 읽기 /p/report\u202etxt.sh\u0085x', ok: true, detail: '' }],
    chat('delta', { text: '폴더가 하나 있습니다.' }),
    chat('done'),
  ]);
  answer.resolve(null);
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  assert.deepEqual(await threadItems(s), [
    ['msg me', '질문'],
    ['toolline', '도구허용된 폴더 보기'],
    ['toolline no', '막힘파일 읽기 C:\\secret.txt — 승인된 폴더 밖입니다'],
    ['toolline', '도구파일 읽기 /p/report\\u202etxt.sh\\u0085x'],
    ['msg ai', '폴더가 하나 있습니다.'],
  ]);
  assert.deepEqual(await s.texts('#thread .toolline.no .tl-tag'), ['막힘']);
  assert.equal(await s.page.evaluate(() => chat.conversationId), 'c9');
  await eventually(() => assert.ok(s.callsOf('audit_tail').length >= 3, 'each tool line refreshes the activity list'));
});

test('the round-limit notice after a tool round is drawn in a new bubble', async () => {
  const { s, answer } = await startRun();
  const notice = '\n\n[도구 호출이 한도에 닿아 멈췄습니다]';
  await fireAll(s, [
    chat('delta', { text: '찾아보겠습니다.' }),
    chat('awaiting_tools'),
    ['tool', { name: 'search', summary: '자료 찾기', ok: true, detail: '3건' }],
    chat('notice', { text: notice }),
  ]);
  answer.resolve(null);
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  assert.deepEqual(await threadItems(s), [
    ['msg me', '질문'],
    ['msg ai', '찾아보겠습니다.'],
    ['toolline', '도구자료 찾기 — 3건'],
    ['msg ai', notice],
  ]);
});

test('errors: the event text, the fallback text, and a failed send replace the open bubble', async () => {
  const { s, answer } = await startRun();
  await fireAll(s, [chat('error', { message: '' })]);
  assert.deepEqual((await threadItems(s)).at(-1), ['msg ai', '오류가 났습니다.']);
  await fireAll(s, [chat('error', { message: '크레딧이 모자랍니다 <b>' })]);
  assert.deepEqual((await threadItems(s)).at(-1), ['msg ai', '크레딧이 모자랍니다 <b>']);

  // The run fails after a tool closed the bubble: the error opens a new one.
  await fireAll(s, [['tool', { name: 'x', summary: '도구', ok: true, detail: '' }]]);
  answer.reject(new Error('서버 오류 (500)'));
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  assert.deepEqual((await threadItems(s)).slice(-2), [['toolline', '도구도구'], ['msg ai', '서버 오류 (500)']]);
  assert.equal(await s.page.evaluate(() => chat.streaming), false);
  await eventually(() => assert.ok(s.callsOf('usage_get').length >= 2, 'usage refreshed after the run'));
});

test('the composer: blank and busy Enter send nothing, Shift+Enter breaks the line', async () => {
  const { s, answer } = await startRun();
  await s.page.fill('#input', '다음 질문');
  await s.page.press('#input', 'Enter');
  assert.equal(await s.page.isDisabled('#send'), true);
  assert.equal(s.callsOf('chat_send').length, 1, 'no second run while one streams');
  assert.equal(await s.page.inputValue('#input'), '다음 질문');

  answer.resolve(null);
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  await s.page.fill('#input', '   \n  ');
  await s.page.press('#input', 'Enter');
  assert.equal(s.callsOf('chat_send').length, 1);

  await s.page.fill('#input', '첫 줄');
  await s.page.press('#input', 'Shift+Enter');
  await s.page.keyboard.type('둘째 줄');
  assert.equal(await s.page.inputValue('#input'), '첫 줄\n둘째 줄');
  const tall = await s.page.$eval('#input', (n) => n.getBoundingClientRect().height);
  await s.page.press('#input', 'Enter');
  await eventually(() => assert.equal(s.callsOf('chat_send').length, 2));
  assert.equal(s.callsOf('chat_send')[1].message, '첫 줄\n둘째 줄');
  assert.equal(await s.page.inputValue('#input'), '');
  const short = await s.page.$eval('#input', (n) => n.getBoundingClientRect().height);
  assert.ok(short < tall, `height reset after sending (${short} < ${tall})`);
});

test('a reloaded conversation list keeps the items that did not change, and each still opens its own', async () => {
  const conv = (id, updated_at) => ({ id, title: `대화 ${id}`, updated_at });
  const s = await h.open({
    ...SIGNED_IN,
    conversations_list: { conversations: [conv('a', '2025-04-03T00:00'), conv('b', '2025-04-02T00:00'), conv('c', '2025-04-01T00:00')] },
    conversation_get: (q) => ({ messages: [{ role: 'user', content: `열린 ${q.id}` }] }),
  });
  await s.page.$$eval('#conv-list .item', (items) => items.forEach((item, i) => { item.drawnAs = i; }));
  // b was answered: it moves to the top with its new date.
  s.set('conversations_list', { conversations: [conv('b', '2025-04-04T00:00'), conv('a', '2025-04-03T00:00'), conv('c', '2025-04-01T00:00')] });
  await s.page.click('#new-chat');
  const drawn = () => s.page.$$eval('#conv-list .item', (items) => items.map((item) => [item.drawnAs ?? null, item.textContent]));
  await eventually(async () => assert.deepEqual(await drawn(), [
    [null, '대화 b2025-04-04 00:00'], [0, '대화 a2025-04-03 00:00'], [2, '대화 c2025-04-01 00:00'],
  ]));
  await s.page.click('#conv-list .item:nth-child(2)');
  await eventually(async () => assert.deepEqual(await threadItems(s), [['msg me', '열린 a']]));
  // Opening it changes how it is drawn: that one item is drawn anew.
  await eventually(async () => assert.deepEqual(await drawn(), [
    [null, '대화 b2025-04-04 00:00'], [null, '대화 a2025-04-03 00:00'], [2, '대화 c2025-04-01 00:00'],
  ]));
  assert.deepEqual(await s.texts('#conv-list .item.on .t'), ['대화 a']);
});

test('conversations: untitled ones, the date line, opening one, and a failed list', async () => {
  const s = await h.open({
    ...SIGNED_IN,
    conversations_list: { conversations: [
      { id: 'a', title: '', updated_at: '2025-04-05T06:07:08.123Z' },
      { id: 'b', title: '<i>계약</i>', updated_at: '2025-04-04T01:02' },
    ] },
    conversation_get: (a) => (a.id === 'b'
      ? { messages: [{ role: 'user', content: '검토해 주세요' }, { role: 'assistant', content: '네 ```\ncode' }] }
      : (() => { throw new Error('대화를 찾지 못했습니다.'); })()),
  });
  assert.deepEqual(await s.texts('#conv-list .item .t'), ['새 대화', '<i>계약</i>']);
  assert.deepEqual(await s.texts('#conv-list .item .s'), ['2025-04-05 06:07', '2025-04-04 01:02']);

  await s.page.click('#conv-list .item:nth-child(2)');
  await eventually(async () => assert.deepEqual(await s.texts('#conv-list .item.on .t'), ['<i>계약</i>']));
  assert.deepEqual(await threadItems(s), [['msg me', '검토해 주세요'], ['msg ai', '네 code']]);
  assert.equal(await s.hasClass('#pane-chat', 'empty-state'), false);

  await s.page.click('#conv-list .item:nth-child(1)');
  await eventually(async () => assert.deepEqual(await threadItems(s), [['msg err', '대화를 찾지 못했습니다.']]));

  s.set('conversations_list', fail('로그인이 필요합니다.'));
  await s.page.click('#new-chat');
  await eventually(async () => assert.equal(await s.text('#conv-list'), '로그인이 필요합니다.'));
  assert.equal(await s.page.evaluate(() => chat.conversationId), null);
  assert.equal(await s.page.locator('#thread .hello').count(), 1);
});

test('starter cards fill the input, never send; the research card only switches the tab', async () => {
  const s = await h.open({
    ...SIGNED_IN,
    grants_list: [
      { id: 'g1', root: 'C:\\Work', read: true, write: false, exec: true, created_at: '' },
      { id: 'g2', root: '/home/me/docs', read: true, write: true, exec: false, created_at: '' },
    ],
  });
  assert.deepEqual(await s.texts('#thread .starter .st'),
    ['내 장비 점검', '프로젝트 폴더 맡기기', '지원사업 공고 뜯어보기', '사업계획서 뼈대', '계약서 검토', '내 자료에서 찾기']);

  await s.page.click('#thread .starter:nth-child(1)');
  const text = await s.page.inputValue('#input');
  assert.ok(text.includes('\n\n지금 허용한 폴더:\n- C:\\Work (읽기 허용 · 쓰기 없음 · 실행 허용)\n- /home/me/docs (읽기 허용 · 쓰기 허용 · 실행 없음)\n\n이 장비로'), text);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'input');
  assert.ok(await s.page.$eval('#input', (n) => n.getBoundingClientRect().height) > 100, 'regrown to its text');

  await s.page.click('#thread .starter:nth-child(5)');
  assert.ok((await s.page.inputValue('#input')).endsWith('전제로 해 주세요.\n\n조항:\n'));

  await s.page.click('#thread .starter:nth-child(6)');
  assert.equal(await s.hasClass('#pane-research', 'on'), true);
  assert.equal(await s.text('#crumb-now'), '조사');
  assert.ok((await s.page.inputValue('#input')).endsWith('조항:\n'), 'input untouched');
  assert.equal(s.callsOf('chat_send').length, 0);
});

test('the equipment card says when no folder is approved', async () => {
  const s = await h.open(SIGNED_IN);
  await s.page.click('#thread .starter:nth-child(1)');
  const text = await s.page.inputValue('#input');
  assert.ok(text.startsWith('제 켈모가 지금 갖춘 장비를 점검하고, 제 사업에 어떻게 쓰면 좋을지 알려 주세요.\n\n도구(이 프로그램 안에 들어 있는 것):\n'));
  assert.ok(text.endsWith('\n\n지금 허용한 폴더: 없습니다. 아직 제 컴퓨터의 파일은 하나도 못 봅니다.\n\n이 장비로 무엇부터 시키면 좋을지, 제 상황을 물어보며 정해 주세요.'));
});

// Each node of an answer body: a text node as its text, an element as [tag, ...children].
// Stricter than innerHTML: it also tells one text node from two.
function shapeOf() {
  window.__shape = (n) => (n.nodeType === 3 ? n.data : [n.nodeName, ...[...n.childNodes].map(window.__shape)]);
}

// Fires the deltas one by one and, after each, compares the answer body with renderText of the
// text so far drawn into a fresh element. Answers the first difference, or null.
function streamAgainstWhole(s, deltas) {
  return s.page.evaluate((ds) => {
    let text = '';
    for (let i = 0; i < ds.length; i++) {
      window.__fire('chat', { kind: 'delta', data: { text: ds[i] } });
      if (chat.stream) streamFlush(chat.stream);  // what the next frame draws
      text += ds[i];
      const body = chat.streamBody;
      const whole = document.createElement('div');
      renderText(whole, text);
      const got = JSON.stringify(window.__shape(body));
      const want = JSON.stringify(window.__shape(whole));
      if (got !== want || body.innerHTML !== whole.innerHTML) return { after: ds.slice(0, i + 1), got, want };
    }
    return null;
  }, deltas);
}

// Cuts text into deltas of 0 to 5 characters at seeded random places.
function randomSplit(seed) {
  let x = seed;
  return (text) => {
    const out = [];
    for (let i = 0; i < text.length;) {
      x = (x * 1103515245 + 12345) % 2147483648;
      const n = (x >> 8) % 6;
      out.push(text.slice(i, i + n));
      i += n;
    }
    return out;
  };
}

test('a streamed answer draws, after every delta, exactly what the whole text draws', async () => {
  const texts = [
    '보세요:\n```py3\nprint("<a>")\n``` 끝.\n```',
    '<b>굵게</b> **별표** _밑줄_ # 제목\n- 목록 &amp; & <script>window.__hit=1</script> <img src=x onerror="window.__hit=2">',
    '``` 언어 없음``````\n빈 코드 뒤`````짝`````` ````` 끝``',
    '```js\r\nlet a = "<i>";\r\n```c++\nint x;\n```\n\n```abc```py\r```py\rx```\n```py',
    '```',
    '`',
    '````',
    '…',
  ];
  const splits = [
    (t) => [...t],
    (t) => t.match(/[\s\S]{1,2}/g) || [],
    (t) => t.match(/[\s\S]{1,3}/g) || [],
    (t) => [t],
    randomSplit(7),
    randomSplit(99),
  ];
  const { s, answer } = await startRun();
  await s.page.evaluate(shapeOf);
  for (const text of texts) {
    for (const [i, split] of splits.entries()) {
      const deltas = split(text);
      assert.equal(deltas.join(''), text);
      await s.fire('chat', { kind: 'done', data: {} });
      assert.deepEqual(await streamAgainstWhole(s, deltas), null, `${JSON.stringify(text)}, split ${i}`);
    }
  }
  assert.equal(await s.page.locator('#thread .msg img, #thread .msg b, #thread .msg script').count(), 0);
  assert.equal(await s.page.evaluate(() => window.__hit), undefined);
  answer.resolve(null);
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
});

test('deltas after an error redraw the whole answer so far, as before', async () => {
  const { s } = await startRun();
  await fireAll(s, [
    chat('delta', { text: '앞 ``' }),
    chat('error', { message: '끊겼습니다' }),
    chat('delta', { text: '`py\n뒤' }),
  ]);
  const body = await s.page.$eval('#thread .msg.ai:last-child .body', (b) => b.innerHTML);
  assert.equal(body, '앞 <pre><code>뒤</code></pre>');
});

test('a delta outside a fence or past a code line only extends or adds text nodes, and the scroll waits for a frame', async () => {
  const { s } = await startRun();
  const result = await s.page.evaluate(() => {
    const fire = (text) => window.__fire('chat', { kind: 'delta', data: { text } });
    const thread = document.getElementById('thread');
    const height = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight');
    let reads = 0;
    Object.defineProperty(thread, 'scrollHeight', { configurable: true, get() { reads++; return height.get.call(this); } });

    // What the deltas did to the answer: the kinds of change, whether any node went, the
    // longest text node, and whether it still draws what the whole text draws.
    let text = '';
    const changes = (deltas) => {
      const observer = new MutationObserver(() => {});
      observer.observe(chat.streamBody, { childList: true, subtree: true, characterData: true });
      deltas.forEach((d) => { fire(d); text += d; });
      streamFlush(chat.stream);
      const records = observer.takeRecords();
      observer.disconnect();
      const texts = [];
      const walker = document.createTreeWalker(chat.streamBody, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) texts.push(walker.currentNode.length);
      const whole = document.createElement('div');
      renderText(whole, text);
      return {
        kinds: records.map((r) => r.type).filter((t, i, all) => all.indexOf(t) === i).sort(),
        removed: records.some((r) => r.removedNodes.length > 0),
        longest: Math.max(...texts) <= STREAM_NODE_CHARS + 20,
        same: chat.streamBody.innerHTML === whole.innerHTML,
      };
    };
    fire('첫 줄 ');
    streamFlush(chat.stream);
    text = '첫 줄 ';
    const first = chat.streamBody.firstChild;
    const plain = changes(Array.from({ length: 2000 }, (_, i) => `낱말${i} <b>&amp; `));
    const kept = chat.streamBody.firstChild === first;
    fire('```sh\necho ');
    text += '```sh\necho ';
    const code = changes(Array.from({ length: 2000 }, (_, i) => `${i} `));
    const readsBeforeFrame = reads;
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve({
      plain, kept, code, readsBeforeFrame, readsAfterFrame: reads,
      atBottom: Math.abs(thread.scrollTop + thread.clientHeight - height.get.call(thread)) <= 1,
    }))));
  });
  const grown = { kinds: ['characterData', 'childList'], removed: false, longest: true, same: true };
  assert.deepEqual(result, {
    plain: grown,
    kept: true,
    code: grown,
    readsBeforeFrame: 0,
    readsAfterFrame: 1,
    atBottom: true,
  });
});

test('a long answer is cut into text nodes only where nothing joins across the cut', async () => {
  const { s } = await startRun();
  const nodesAfter = (units) => s.page.evaluate((us) => {
    window.__fire('chat', { kind: 'done', data: {} });
    us.forEach((u) => window.__fire('chat', { kind: 'delta', data: { text: u } }));
    streamFlush(chat.stream);
    const whole = document.createElement('div');
    renderText(whole, us.join(''));
    return { nodes: chat.streamBody.childNodes.length, same: chat.streamBody.innerHTML === whole.innerHTML };
  }, units);
  const many = (text, n) => [...Array(n).keys()].flatMap(() => text.split(''));
  // Hangul next to Hangul, and a space before a letter, may be cut at once; a run with no
  // such place twice as long; a letter and the combining mark after it, or the two halves of
  // an emoji, only past eight times the size, and then never apart.
  const texts = () => s.page.evaluate(() => [...chat.streamBody.childNodes].map((n) => n.data));
  assert.deepEqual(await nodesAfter(many('가', 1500)), { nodes: 3, same: true });
  assert.deepEqual(await nodesAfter(many('ab ', 500)), { nodes: 3, same: true });
  assert.deepEqual(await nodesAfter(many('a', 3000)), { nodes: 3, same: true });
  assert.deepEqual(await nodesAfter(many('e\u0301', 1500)), { nodes: 1, same: true });
  assert.deepEqual(await nodesAfter(many('\u{1F600}', 1500)), { nodes: 1, same: true });
  assert.deepEqual(await nodesAfter(many('e\u0301', 5000)), { nodes: 3, same: true });
  assert.ok((await texts()).every((d) => d.startsWith('e') && d.endsWith('\u0301')));
  assert.deepEqual(await nodesAfter(many('\u{1F600}', 5000)), { nodes: 3, same: true });
  assert.ok((await texts()).every((d) => d.length % 2 === 0 && d.codePointAt(0) === 0x1f600));
});

test('a run left for a new chat draws nothing more, keeps its conversation, and the next message starts a new one', async () => {
  const { s, answer } = await startRun({}, '긴 질문');
  await fireAll(s, [chat('delta', { text: '앞부분' })]);
  const listings = s.callsOf('conversations_list').length;
  await s.page.click('#new-chat');
  await fireAll(s, [
    chat('meta', { conversationId: 'c-old' }),
    chat('delta', { text: ' 뒷부분' }),
    chat('awaiting_tools'),
    ['tool', { name: 'read_file', summary: '파일 읽기', ok: true, detail: '' }],
    chat('notice', { text: '한도' }),
    chat('error', { message: '끊겼습니다' }),
    chat('done'),
  ]);
  assert.deepEqual(await threadItems(s), []);
  assert.equal(await s.page.locator('#thread .hello').count(), 1);
  assert.equal(await s.page.evaluate(() => chat.conversationId), null);
  await eventually(() => assert.ok(s.callsOf('audit_tail').length >= 2, 'the tool still reaches the activity list'));

  answer.reject(new Error('서버 오류 (500)'));
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  assert.deepEqual(await threadItems(s), [], 'nor does its failure');
  await eventually(() => assert.ok(s.callsOf('conversations_list').length > listings + 1, 'the list is asked again at its end'));

  s.set('chat_send', null);
  await s.page.fill('#input', '새 질문');
  await s.page.press('#input', 'Enter');
  await eventually(() => assert.equal(s.callsOf('chat_send').length, 2));
  assert.deepEqual(s.callsOf('chat_send')[1], { conversationId: null, message: '새 질문' });
  // The new run's own events are drawn again.
  await fireAll(s, [chat('meta', { conversationId: 'c-new' }), chat('delta', { text: '새 답' }), chat('done')]);
  assert.deepEqual(await threadItems(s), [['msg me', '새 질문'], ['msg ai', '새 답']]);
  assert.equal(await s.page.evaluate(() => chat.conversationId), 'c-new');
});

test('a run left for another conversation leaves that conversation as it was loaded', async () => {
  const { s, answer } = await startRun({
    conversations_list: { conversations: [{ id: 'c2', title: '다른 대화', updated_at: '2025-04-04T01:02' }] },
    conversation_get: { messages: [{ role: 'user', content: '예전 질문' }, { role: 'assistant', content: '예전 답' }] },
  });
  await eventually(async () => assert.equal(await s.page.locator('#conv-list .item').count(), 1));
  await s.page.click('#conv-list .item');
  await eventually(async () => assert.equal((await threadItems(s)).length, 2));
  await fireAll(s, [chat('meta', { conversationId: 'c-run' }), chat('delta', { text: '늦은 답' }), chat('done')]);
  answer.resolve(null);
  await eventually(async () => assert.equal(await s.page.isDisabled('#send'), false));
  assert.deepEqual(await threadItems(s), [['msg me', '예전 질문'], ['msg ai', '예전 답']]);
  assert.equal(await s.page.evaluate(() => chat.conversationId), 'c2');
});

test('at the minimum window size a grown composer makes the empty chat scroll, not cut', async () => {
  const s = await h.open(SIGNED_IN, { viewport: { width: 900, height: 560 } });
  await s.page.click('#thread .starter:nth-child(1)');
  const box = await s.page.evaluate(() => {
    const rect = (id) => document.getElementById(id).getBoundingClientRect();
    const thread = document.getElementById('thread');
    return {
      chipsBottom: document.querySelector('#pane-chat .chips').getBoundingClientRect().bottom,
      paneBottom: rect('pane-chat').bottom,
      threadTop: thread.getBoundingClientRect().top,
      paneTop: rect('pane-chat').top,
      scrolls: thread.scrollHeight > thread.clientHeight,
      pageScroll: document.scrollingElement.scrollTop + document.querySelector('.main').scrollTop,
    };
  });
  assert.ok(box.chipsBottom <= box.paneBottom, JSON.stringify(box));
  assert.ok(box.threadTop >= box.paneTop, JSON.stringify(box));
  assert.equal(box.scrolls, true);
  assert.equal(box.pageScroll, 0);
});
