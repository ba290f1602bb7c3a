// The same flood written into xterm.js in a bare page of the same kind of web view,
// without the core: bench/xterm_reference under a display of its own, fed from memory
// in chunks with flow control (bench/flood/reference.js). Its time is what the
// program's terminal is held against.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { endStrays, programPath, repoRoot, startXvfb, stopProcess } from '../../tests/e2e/lib/harness.mjs';
import { atExit } from './at_exit.mjs';
import { START_MARK, END_MARK } from './flood_bytes.mjs';
import { MemoryWatch } from './memory_watch.mjs';
import { measuredCommand } from './pinning.mjs';

export const referencePath = process.env.KELMO_XTERM_REFERENCE ?? join(dirname(programPath), 'bench/xterm_reference');

const xtermDir = join(repoRoot, 'node_modules/@xterm/xterm');
export const referenceFiles = {
  '/reference.html': new URL('reference.html', import.meta.url).pathname,
  '/reference.js': new URL('reference.js', import.meta.url).pathname,
  '/drawn_counter.js': new URL('drawn_counter.js', import.meta.url).pathname,
  '/timer_probe.js': new URL('timer_probe.js', import.meta.url).pathname,
  '/xterm.js': join(xtermDir, 'lib/xterm.js'),
  '/xterm.css': join(xtermDir, 'css/xterm.css'),
};

// Runs the reference once; `drawn` is the flood as the widget gets it, `geometry`
// the program's terminal size. Answers the page's report and the memory figures.
export async function runReferenceCase(drawn, geometry, { chunk = 65536, watermark = 1 << 20 } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'kelmo-flood-ref-'));
  const home = join(root, 'home');
  mkdirSync(home);
  const payload = join(root, 'payload');
  writeFileSync(payload, Buffer.concat([Buffer.from([START_MARK]), drawn, Buffer.from([END_MARK])]));
  const files = { ...referenceFiles, '/payload': payload };
  const query = new URLSearchParams({ chunk, watermark, cols: geometry.cols, rows: geometry.rows });

  let xvfb;
  let child;
  const marker = `HOME=${home}`;
  const stop = async () => {
    await stopProcess(child);
    await endStrays(marker);
    await stopProcess(xvfb?.process);
    rmSync(root, { recursive: true, force: true });
  };
  const forget = atExit(stop);
  try {
    xvfb = await startXvfb();
    const [command, args] = measuredCommand(referencePath, [`bench://ref/reference.html?${query}`,
      ...Object.entries(files).map(([name, path]) => `${name}=${path}`)]);
    child = spawn(command, args, {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        PATH: process.env.PATH,
        HOME: home,
        XDG_CONFIG_HOME: join(root, 'config'),
        XDG_CACHE_HOME: join(root, 'cache'),
        XDG_DATA_HOME: join(root, 'data'),
        XDG_RUNTIME_DIR: root,
        DISPLAY: xvfb.display,
        GSETTINGS_BACKEND: 'memory',
        // As the test harness runs the program.
        WEBKIT_DISABLE_COMPOSITING_MODE: '1',
        LANG: 'C.UTF-8',
      },
    });
    let out = '';
    let errors = '';
    child.stdout.on('data', (text) => (out += text));
    child.stderr.on('data', (text) => (errors += text));
    const memory = new MemoryWatch(marker);
    const ended = new Promise((done) => child.once('exit', done));
    memory.start({ idle: false });
    const code = await Promise.race([ended, new Promise((done) => setTimeout(() => done('timeout'), 10 * 60000))]);
    const usage = memory.stop();
    if (code !== 0) throw new Error(`xterm_reference ended with ${code}: ${errors.trim().slice(-2000)}`);
    return { ...JSON.parse(out.trim().split('\n').pop()), memory: usage };
  } finally {
    forget();
    await stop();
  }
}

export const referenceBuilt = () => existsSync(referencePath);
