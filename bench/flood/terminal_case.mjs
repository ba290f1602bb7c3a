// 50 MB of terminal output through the whole program: a terminal opened from the page's
// terminal tab in an approved folder prints the flood from a file there, and the page's
// xterm.js widget must report every byte as written (count and hash against the file's
// bytes), with memory and the page's answers meanwhile.
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { watchFlood } from './flood_watch.mjs';
import { pageScript } from './page_scripts.mjs';
import { withSignedIn, settle } from './signed_in.mjs';
import { typedCommand } from './flood_bytes.mjs';

// A folder the terminal may run in, approved before the program starts, with the flood's
// bytes as drawn in a file.
const seedApprovedFolder = (drawn) => (program) => {
  const project = join(realpathSync(program.home), 'project');
  mkdirSync(project);
  program.floodFile = join(project, 'flood.txt');
  writeFileSync(program.floodFile, drawn);
  program.approveFolder(project, { exec: true });
  program.project = project;
};

const WATCH_TERMINAL = `
  window.__flood = window.floodCounter(window.term.t);
  window.__floodTimer = window.floodTimer(20);
  return { cols: window.term.t.cols, rows: window.term.t.rows };`;

const PROGRESS = '{ phase: window.__flood.phase, bytes: window.__flood.bytes }';

// `drawn`: the flood's bytes as the widget is to get them.
export async function runTerminalCase(drawn) {
  return withSignedIn({ seed: seedApprovedFolder(drawn) }, async (program) => {
    await program.click('.nav[data-tab="term"]');
    await program.waitInPage('the folder choice', `
      return !document.getElementById('term-open').disabled &&
             document.getElementById('term-cwd').value === arguments[0] &&
             document.getElementById('term-kind').value !== '';`, [program.project]);
    await program.click('#term-open');
    await program.waitInPage('the terminal', 'return window.term.open === true;');
    await program.waitInPage('the prompt', 'return window.term.t.buffer.active.getLine(0).translateToString(true).trim() !== "";');
    const geometry = await program.execute(pageScript('drawn_counter.js') + pageScript('timer_probe.js') + WATCH_TERMINAL);
    await settle();

    const { finished, answers, memory: usage } = await watchFlood(program, PROGRESS, async (sampler) => {
      const typing = await program.webdriver.find('#term .xterm-helper-textarea');
      await program.webdriver.sendKeys(typing, `${typedCommand(program.floodFile)}\uE007`);
      // Output the widget dropped never comes: give up once the count stands still.
      return sampler.until((p) => p.phase === 2, { key: (p) => p?.bytes, stallMs: 30000 });
    });
    const drawn = await program.execute(
      'const d = window.__flood; return { ...d, hash: d.hash >>> 0, worstLateMs: window.__floodTimer.worstLateMs };');
    const ack = await program.invoke('pty_ack', { alias: await program.execute('return window.term.alias;'), bytes: 0 });
    return { finished, geometry, drawn, ms: drawn.endedAt - drawn.startedAt, answers, memory: usage, ack };
  });
}
