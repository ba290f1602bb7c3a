// The window at its default size and at its smallest: the terminal's program is told the size
// the widget draws, nothing is cut or scrolled away, and a picture of each tab at both sizes
// for people to look at (build/e2e/layout-{tab}-{width}x{height}.png). The tests run in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program, waitFor } from './lib/harness.mjs';

const SIZES = [[1240, 830], [900, 560]];

let program;
let project;
before(async () => {
  program = await Program.start({
    compositing: true,
    fakeService: true,
    env: { KELMO_SESSION_PROBE_SECONDS: '2' },
    seed: (p) => {
      project = join(realpathSync(p.home), 'project');
      mkdirSync(join(project, 'docs'), { recursive: true });
      writeFileSync(join(project, 'plan.txt'), '사업 계획\n지원사업 마감은 3월 31일입니다.\n');
      writeFileSync(join(project, 'docs', 'memo.md'), '# 메모\n지원사업 서류 목록\n');
      p.approveFolder(project, { exec: true });
    },
  });
  await program.waitForProbeLoop();
});
after(async () => {
  await program?.stop();
});

async function resize(width, height) {
  await program.webdriver.request('POST', program.webdriver.session('/window/rect'), { width, height });
  await program.waitInPage(`the window at ${width}x${height}`,
    'return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];', [width, height], 20000);
}

const openTab = (name) => program.click(`.nav[data-tab="${name}"]`);

// What the page shows that it should not: scrolled boxes above the panes, the top bar moved,
// and the shown pane or its last child reaching past the window.
const faults = () =>
  program.execute(`
    const found = [];
    for (const n of [document.documentElement, document.body, document.getElementById('app'), document.querySelector('.main')]) {
      if (n.scrollTop || n.scrollLeft) found.push('scrolled: ' + n.className + ' ' + n.scrollTop);
    }
    if (document.querySelector('.top').getBoundingClientRect().top !== 0) found.push('top bar moved');
    const pane = document.querySelector('.pane.on');
    const rect = pane.getBoundingClientRect();
    if (rect.bottom > innerHeight + 0.5 || rect.right > innerWidth + 0.5) found.push('pane past the window');
    if (pane.scrollWidth > pane.clientWidth) found.push('pane overflows sideways');
    const last = pane.lastElementChild.getBoundingClientRect();
    if (pane.scrollHeight <= pane.clientHeight && last.bottom > rect.bottom + 0.5) found.push('last part cut');
    return found;`);

// The terminal's lines as text.
const terminalLines = () =>
  program.execute(`
    const buffer = window.term.t.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
    return lines;`);

// The box the widget may draw in (the content boxes of #term and of the terminal area,
// overlapped), its grid and cell, and what it draws.
const geometry = () =>
  program.execute(`
    const contentBox = (n) => {
      const style = getComputedStyle(n);
      const r = n.getBoundingClientRect();
      const px = (name) => parseFloat(style.getPropertyValue(name));
      return [r.left + px('padding-left'), r.top + px('padding-top'), r.right - px('padding-right'), r.bottom - px('padding-bottom')];
    };
    const own = contentBox(document.getElementById('term'));
    const area = contentBox(document.getElementById('term').parentElement);
    const screen = document.querySelector('#term .xterm-screen').getBoundingClientRect();
    return {
      box: [Math.max(own[0], area[0]), Math.max(own[1], area[1]), Math.min(own[2], area[2]), Math.min(own[3], area[3])],
      screen: [screen.left, screen.top, screen.right, screen.bottom],
      cell: window.term.t._core._renderService.dimensions.css.cell,
      rows: window.term.t.rows,
      cols: window.term.t.cols,
    };`);

test('signing in, and each tab given something to show', async () => {
  await program.signIn('layout@varno.kr');

  await openTab('files');
  await program.type('#path-input', `${project}\uE007`);
  await program.waitInPage('the listing', "return document.querySelectorAll('#file-result .frow').length === 2;");
  await openTab('research');
  await program.type('#research-q', '지원사업\uE007');
  await program.waitInPage('the findings', "return document.querySelector('#research-result > .card.yes') !== null;");
  await openTab('guard');
  await program.click('#run-selftest');
  await program.waitInPage('the self-test', "return (document.querySelector('#selftest > .card')?.textContent || '').includes('통과');");
  await openTab('term');
  await program.waitInPage('the folder choice', `
    return !document.getElementById('term-open').disabled && document.getElementById('term-cwd').value === arguments[0] &&
           document.getElementById('term-kind').value !== '';`, [project]);
  await program.click('#term-open');
  await program.waitInPage('the terminal', 'return window.term.open === true;');
  assert.equal(await program.execute("return document.activeElement.className;"), 'xterm-helper-textarea',
    'the terminal takes the focus');
});

for (const [width, height] of SIZES) {
  test(`at ${width}x${height} stty size reports the grid drawn, and a full screen scrolls nothing`, async () => {
    await resize(width, height);
    await openTab('term');
    const marker = `at${width}`;
    const typing = await program.webdriver.find('#term .xterm-helper-textarea');
    // Once the resize has reached the program, what it reports is what the widget holds.
    const told = await waitFor('stty size', async () => {
      await program.webdriver.sendKeys(typing, `clear; seq 200; echo "${marker}:$(stty size)"\uE007`);
      await new Promise((done) => setTimeout(done, 700));
      const g = await geometry();
      const line = (await terminalLines()).reverse().find((l) => l.startsWith(`${marker}:`) && /\d+ \d+$/.test(l));
      const [rows, cols] = line ? line.slice(marker.length + 1).split(' ').map(Number) : [];
      return rows === g.rows && cols === g.cols ? { rows, cols, g } : null;
    }, { limitMs: 60000, everyMs: 100 });
    const { g } = told;
    const [left, top, right, bottom] = g.box;
    const label = JSON.stringify(g);
    assert.ok(g.rows * g.cell.height <= bottom - top, label);
    assert.ok(g.cols * g.cell.width <= right - left, label);
    assert.ok((g.rows + 1) * g.cell.height > bottom - top, `no spare row: ${label}`);
    assert.ok(g.screen[0] >= left - 0.5 && g.screen[1] >= top - 0.5, label);
    assert.ok(g.screen[2] <= right + 0.5 && g.screen[3] <= bottom + 0.5, label);
    // The cursor sits on the last row after the output.
    assert.equal(await program.execute('return window.term.t.buffer.active.cursorY;'), g.rows - 1);
    assert.deepEqual(await faults(), []);
  });

  test(`at ${width}x${height} each tab shows whole`, async () => {
    await resize(width, height);
    for (const tab of ['chat', 'research', 'files', 'term', 'guard']) {
      await openTab(tab);
      await new Promise((done) => setTimeout(done, 300));
      assert.deepEqual(await faults(), [], tab);
      await program.saveScreenshot(`layout-${tab}-${width}x${height}`);
    }
    // The empty chat with the composer grown by the equipment card.
    await openTab('chat');
    await program.click('#thread .starter');
    await new Promise((done) => setTimeout(done, 300));
    assert.deepEqual(await faults(), [], 'chat with the equipment card');
    await program.saveScreenshot(`layout-chat-equipment-${width}x${height}`);
    await program.type('#input', '\uE009a\uE000\uE003');
  });
}
