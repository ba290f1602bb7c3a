'use strict';
// The sidebar: usage meter, approved folders with their switches, the guard dot and chips,
// approving a folder, and switching tabs.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { Harness, fail, eventually, SIGNED_IN } = require('./harness.js');

const h = new Harness();
before(() => h.start());
after(() => h.stop());
afterEach(async () => assert.deepEqual(await h.closeAll(), []));

const grant = (id, root, read, write, exec) => ({ id, root, read, write, exec, created_at: '2025-01-01T00:00:00' });

test('usage: the percentage, its rounding, the bar and the remaining share', async () => {
  const s = await h.open();
  const cases = [
    // [usage document, text, bar width, tooltip]
    [{ usage: { usedPercent: 0.4, remainingPercent: 99.6 } }, '크레딧 1% 미만 사용', '2%', '남은 크레딧 100%'],
    [{ usage: { usedPercent: 0 } }, '크레딧 0% 사용', '0%', '남은 크레딧 100%'],
    [{ usage: { usedPercent: 150 } }, '크레딧 100% 사용', '100%', '남은 크레딧 0%'],
    [{ usage: { usedPercent: 42.5 } }, '크레딧 43% 사용', '42.5%', '남은 크레딧 58%'],
    [{ budget: { spentUsd: 5, limitUsd: 20 } }, '크레딧 25% 사용', '25%', '남은 크레딧 75%'],
    [{ budget: { limitUsd: '8' } }, '크레딧 0% 사용', '0%', '남은 크레딧 100%'],
    [{ budget: { spentUsd: 5, limitUsd: 0 } }, '크레딧 —', '0%', null],
    [{ usage: { usedPercent: '40' } }, '크레딧 —', '0%', null],
    [{}, '크레딧 —', '0%', null],
  ];
  for (const [doc, text, width, title] of cases) {
    const label = JSON.stringify(doc);
    await s.page.evaluate(() => { document.getElementById('usage').title = ''; });
    s.set('usage_get', doc);
    await s.page.evaluate(() => refreshUsage());
    assert.equal(await s.text('#usage'), text, label);
    assert.equal(await s.page.$eval('#usage-bar', (n) => n.style.width), width, label);
    if (title) assert.equal(await s.attr('#usage', 'title'), title, label);
  }

  // A failed request puts the dash back and keeps the bar as it was.
  s.set('usage_get', { usage: { usedPercent: 30 } });
  await s.page.evaluate(() => refreshUsage());
  s.set('usage_get', fail('서버에 닿지 못했습니다'));
  await s.page.evaluate(() => refreshUsage());
  assert.equal(await s.text('#usage'), '크레딧 —');
  assert.equal(await s.page.$eval('#usage-bar', (n) => n.style.width), '30%');
});

test('folder rows: names from roots, full paths, pills and the guard summary', async () => {
  const s = await h.open({
    grants_list: [grant('g1', '/home/me/docs/', true, false, false), grant('g2', 'C:\\', true, false, false)],
  });
  assert.deepEqual(await s.texts('#grant-list .g-name'), ['docs', 'C:']);
  assert.deepEqual(await s.texts('#grant-list .g-path'), ['/home/me/docs/', 'C:\\']);
  assert.deepEqual(await s.texts('#grant-list .grant:first-child .perm.on'), ['읽기']);
  assert.deepEqual(
    await s.page.$$eval('#grant-list .grant:first-child .perm', (ps) => ps.map((p) => p.title)), ['끄기', '켜기', '켜기']);
  assert.equal(await s.text('#chip-folder-n'), '폴더 2');
  assert.equal(await s.hasClass('#guard-dot', 'ok'), true);
  assert.equal(await s.attr('#guard-dot', 'title'), '허용한 폴더를 읽기만 합니다');
  assert.equal(await s.text('#chip-guard-t'), '보호');

  s.set('grants_list', [grant('g1', '/home/me/docs/', true, false, true), grant('g2', 'C:\\', true, false, false)]);
  await s.page.evaluate(() => refreshGrants());
  assert.equal(await s.hasClass('#guard-dot', 'warn'), true);
  assert.equal(await s.hasClass('#guard-dot', 'ok'), false);
  assert.equal(await s.attr('#guard-dot', 'title'), '쓰기·실행을 허용한 폴더가 1개 있습니다');
  assert.equal(await s.text('#chip-guard-t'), '보호 · 쓰기/실행 1');

  s.set('grants_list', []);
  await s.page.evaluate(() => refreshGrants());
  assert.equal(await s.attr('#guard-dot', 'title'), '허용한 폴더가 없어 아무 파일도 열 수 없습니다');
  assert.equal(await s.text('#grant-list'), '아직 없습니다. 켈모는 아무 파일도 열 수 없습니다.');
  assert.equal(await s.text('#chip-folder-n'), '폴더 0');
});

test('a folder whose name holds U+202E or NEL is drawn with escapes in its row and in the terminal choice', async () => {
  const root = '/home/me/report\u202Etxt.sh/b\u0085nel';
  const shown = '/home/me/report\\u202etxt.sh/b\\u0085nel';
  const s = await h.open({ ...SIGNED_IN, grants_list: [grant('g1', root, true, false, true)] });
  assert.deepEqual(await s.texts('#grant-list .g-name'), ['b\\u0085nel']);
  assert.deepEqual(await s.texts('#grant-list .g-path'), [shown]);
  assert.equal(await s.attr('#grant-list .g-name', 'title'), shown);
  assert.equal(await s.attr('#grant-list .g-path', 'title'), shown);

  await s.page.click('.nav[data-tab="term"]');
  await eventually(async () => assert.deepEqual(await s.texts('#term-cwd option'), [shown]));
  assert.equal(await s.page.inputValue('#term-cwd'), root);
});

test('a long path keeps its end visible', async () => {
  const root = '/home/me/' + 'very-long-folder-name/'.repeat(8) + 'THE-END';
  const s = await h.open({ grants_list: [grant('g1', root, true, false, false)] });
  const [pathBox, inner] = await s.page.$eval('#grant-list .g-path', (n) => [
    n.getBoundingClientRect(), n.firstElementChild.getBoundingClientRect(),
  ].map((r) => ({ left: r.left, right: r.right })));
  assert.ok(inner.left < pathBox.left, 'the start is cut');
  assert.ok(Math.abs(inner.right - pathBox.right) < 2, 'the end stays at the right edge');
});

test('a pill click switches one flag; a failure shows in the files tab; revoke sends the id', async () => {
  const s = await h.open({ ...SIGNED_IN, grants_list: [grant('g1', 'C:\\Work', true, false, false)], grant_set: fail('쓰기를 허용할 수 없는 폴더입니다.') });
  const before = s.calls.length;
  await s.page.click('#grant-list .perm:nth-child(3)');
  await eventually(() => assert.ok(s.names().slice(before).includes('audit_tail')));
  assert.deepEqual(s.callsOf('grant_set'), [{ id: 'g1', read: true, write: false, exec: true }]);
  assert.deepEqual(s.names().slice(before), ['grant_set', 'grants_list', 'audit_tail']);
  assert.deepEqual(await s.texts('#file-result .card.no > div'), ['막혔습니다', '쓰기를 허용할 수 없는 폴더입니다.']);

  await s.page.click('#grant-list .x');
  await eventually(() => assert.deepEqual(s.callsOf('grant_revoke'), [{ id: 'g1' }]));
});

test('approving a folder: all three buttons pick read-only; a cancel changes nothing; a refusal shows', async () => {
  const s = await h.open({ ...SIGNED_IN, grant_pick: null });
  for (const id of ['#add-folder', '#chip-folder', '#in-plus']) await s.page.click(id);
  await eventually(() => assert.equal(s.callsOf('grant_pick').length, 3));
  for (const args of s.callsOf('grant_pick')) assert.deepEqual(args, { read: true, write: false, exec: false });
  await s.settle();
  assert.equal(s.callsOf('grants_list').length, 1, 'only the start-up listing');

  s.set('grant_pick', fail('보호된 폴더는 승인할 수 없습니다.'));
  await s.page.click('#add-folder');
  await eventually(async () => assert.equal(await s.text('#file-result .card.no .v'), '보호된 폴더는 승인할 수 없습니다.'));

  s.set('grant_pick', grant('g7', '/srv/data', true, false, false));
  s.set('grants_list', [grant('g7', '/srv/data', true, false, false)]);
  await s.page.click('#add-folder');
  await eventually(async () => assert.deepEqual(await s.texts('#grant-list .g-name'), ['data']));
});

test('switching tabs marks one button, one pane and the breadcrumb', async () => {
  const s = await h.open(SIGNED_IN);
  for (const [tab, name] of [['research', '조사'], ['files', '파일'], ['guard', '보호'], ['chat', '대화']]) {
    await s.page.click(`.nav[data-tab="${tab}"]`);
    assert.equal(await s.text('#crumb-now'), name);
    assert.deepEqual(await s.page.$$eval('.nav.on', (ns) => ns.map((n) => [n.dataset.tab, n.getAttribute('aria-selected')])), [[tab, 'true']]);
    assert.deepEqual(await s.page.$$eval('.pane.on', (ns) => ns.map((n) => n.id)), [`pane-${tab}`]);
  }
  await s.page.click('#chip-guard');
  assert.equal(await s.hasClass('#pane-guard', 'on'), true);
});
