// Starts the real program under its own Xvfb display, driven by WebKitWebDriver,
// with a temporary HOME and XDG_DATA_HOME and no session bus, as on a machine
// without a desktop session. One `Program` per test file:
//
//   const program = await Program.start({ seed: (program) => ... });
//   await program.invoke('session_status', {});
//   await program.click('#send');
//   await program.stop();
//
// Every process it starts is ended by stop(), also after a failure.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync, readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from './webdriver.mjs';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const programPath = process.env.KELMO_PROGRAM ?? join(repoRoot, 'build/debug/kelmo-desktop');
export const fakeServicePath = process.env.KELMO_FAKE_SERVICE ?? join(dirname(programPath), 'kelmo-fake-service');
export const outputDir = join(repoRoot, 'build/e2e');
export const appIdentifier = 'kr.varno.kelmo.desktop';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function freePort() {
  return new Promise((done, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number on the given descriptor.
export function startXvfb() {
  return new Promise((done, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let text = '';
    let errors = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${errors}`)), 20000);
    xvfb.once('error', (error) => reject(new Error(`Xvfb cannot run: ${error.message}`)));
    xvfb.stderr.on('data', (chunk) => (errors += chunk));
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        done({ process: xvfb, display: `:${text.trim()}` });
      }
    });
  });
}

export function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(timer);
      done();
    });
    child.kill('SIGTERM');
  });
}

// Whether the process still runs; a zombie its parent has not reaped yet counts as gone.
export function processRuns(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return !/^[ZX]$/.test(stat.slice(stat.lastIndexOf(')') + 2)[0]);
  } catch {
    return false;
  }
}

// The program itself among the processes of its run (its shells and web processes share the marker).
export function programProcess(program) {
  const binary = realpathSync(programPath);
  const own = processesWith(`HOME=${program.home}`).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
  if (own.length !== 1) throw new Error(`one program process expected: ${own}`);
  return own[0];
}

// The processes whose environment holds `marker` (the program and its web processes).
export function processesWith(marker) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) found.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return found;
}

// The processes of the program's run whose executable has this name ("WebKitWebProcess").
export function processesNamed(program, name) {
  return processesWith(`HOME=${program.home}`).filter((pid) => {
    try {
      return basename(readlinkSync(`/proc/${pid}/exe`)) === name;
    } catch {
      return false;
    }
  });
}

export async function endStrays(marker) {
  for (let round = 0; round < 25; round++) {
    const left = processesWith(marker);
    if (left.length === 0) return;
    for (const pid of left) {
      try {
        process.kill(pid, round < 10 ? 'SIGTERM' : 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await sleep(200);
  }
}

export async function waitFor(what, check, { limitMs = 60000, everyMs = 200 } = {}) {
  const until = Date.now() + limitMs;
  let last;
  while (Date.now() < until) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(everyMs);
  }
  throw new Error(`gave up waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

export class Program {
  // `fakeService`: start the local assistant service (with `serviceArgs`) and start the
  // program with `--server http://{serviceHost}:{port}`, so its first probe already asks
  // the service and the page shows the sign-in form instead of the lock of an unreachable
  // built-in address. `env`: extra environment of the program (test settings).
  // `binary` and `args`: what WebDriver starts in place of the program (it adds nothing).
  // `through`: a command the program is started by, its first word a path (a benchmark's
  // `taskset`); the program and all it starts run under it.
  static async start({ seed, compositing = false, fakeService = false, serviceArgs = [], serviceHost = '127.0.0.1',
                       env = {}, binary = programPath, args = [], through = [] } = {}) {
    if (!existsSync(binary)) throw new Error(`the program is not built: ${binary}`);
    const program = new Program();
    program.compositing = compositing;
    program.env = env;
    program.binary = through.length ? through[0] : binary;
    program.args = [...(through.length ? [...through.slice(1), binary] : []), '--automation', ...args];
    try {
      if (fakeService) {
        program.servicePort = await freePort();
        program.serviceArgs = serviceArgs;
        program.serviceAddress = `http://127.0.0.1:${program.servicePort}`;
        await program.startService();
        program.args.push('--server', `http://${serviceHost}:${program.servicePort}`);
      }
      await program.#start(seed);
    } catch (error) {
      await program.stop();
      throw error;
    }
    return program;
  }

  // For a `seed`: the program starts with `root` approved for reading (and writing when
  // `write`, running when `exec`), as a saved grants.json holds it. Each call adds a grant.
  approveFolder(root, { write = false, exec = false } = {}) {
    mkdirSync(this.dataFolder, { recursive: true });
    this.grants ??= [];
    const id = `g1700000000000-${this.grants.length}`;
    this.grants.push({ id, root, read: true, write, exec, created_at: '2025-01-01 00:00:00' });
    writeFileSync(join(this.dataFolder, 'grants.json'), JSON.stringify(this.grants, null, 2));
  }

  // Starts the fake service, again on the same port after stopService().
  async startService() {
    if (!existsSync(fakeServicePath)) throw new Error(`the fake service is not built: ${fakeServicePath}`);
    const port = this.servicePort;
    this.service = spawn(fakeServicePath, ['--port', String(port), ...this.serviceArgs], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    await waitFor('the fake service', () =>
      new Promise((done) => {
        const socket = connect(port, '127.0.0.1', () => {
          socket.end();
          done(true);
        });
        socket.once('error', () => done(false));
      }),
    );
  }

  async stopService() {
    await stopProcess(this.service);
  }

  // With a short probe pause: waits until the program's own probe loop has reached the
  // fake service, so no late answer of its first probe (the built-in address, which may
  // take long to fail) can lock the page afterwards. The loop probes one at a time.
  async waitForProbeLoop() {
    const probes = async () =>
      (await this.serviceRequest('GET', '/_fake/requests')).filter((r) => r.path === '/api/usage').length;
    const before = await probes();
    await waitFor('a probe of the loop at the fake service', async () => (await probes()) > before, {
      limitMs: 120000,
      everyMs: 500,
    });
  }

  // Signs in through the page's own form, as a user does, once the form shows
  // (and no lock lies over it); answers when the page shows the account.
  async signIn(email) {
    await this.waitInPage('the sign-in form', `
      return document.getElementById('login-overlay').classList.contains('on') &&
             !document.getElementById('lock-overlay').classList.contains('on');`);
    await this.type('#email', email);
    await this.type('#password', 'demo\uE007');
    await this.waitInPage('the sign-in to go through', `
      return !document.getElementById('login-overlay').classList.contains('on') &&
             document.getElementById('who').textContent === arguments[0];`, [email]);
  }

  // Talks to the running fake service's own control paths.
  async serviceRequest(method, path, body) {
    const response = await fetch(this.serviceAddress + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status}`);
    return response.json();
  }

  async #start(seed) {
    this.root = mkdtempSync(join(tmpdir(), 'kelmo-e2e-'));
    this.home = join(this.root, 'home');
    this.xdgData = join(this.root, 'data');
    this.dataFolder = join(this.xdgData, appIdentifier);
    mkdirSync(this.home, { recursive: true });
    mkdirSync(this.xdgData, { recursive: true });
    if (seed) await seed(this);

    this.xvfb = await startXvfb();
    const port = await freePort();
    this.driverLog = '';
    this.driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        PATH: process.env.PATH,
        HOME: this.home,
        XDG_DATA_HOME: this.xdgData,
        XDG_CONFIG_HOME: join(this.root, 'config'),
        XDG_CACHE_HOME: join(this.root, 'cache'),
        XDG_RUNTIME_DIR: this.root,
        DISPLAY: this.xvfb.display,
        ...this.env,
        // Without compositing the web process needs far less memory; WebDriver's
        // screenshots need it on.
        ...(this.compositing ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
        LANG: 'C.UTF-8',
      },
    });
    this.driver.stdout.on('data', (chunk) => (this.driverLog += chunk));
    this.driver.stderr.on('data', (chunk) => (this.driverLog += chunk));
    if (process.env.KELMO_E2E_VERBOSE) this.driver.stderr.pipe(process.stderr);
    this.webdriver = new WebDriver(`http://127.0.0.1:${port}`);
    await waitFor('WebKitWebDriver', () => this.webdriver.request('GET', '/status').then((v) => v.ready !== false));
    await this.webdriver.createSession(this.binary, this.args);
    await this.webdriver.setTimeouts({ script: 60000 });
    // The session is there before the page: wait for the bridge and the loaded page.
    await waitFor('the page and its bridge', () =>
      this.webdriver.execute("return document.readyState === 'complete' && !!window.__SHELL__;"),
    );
  }

  // Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.webdriver.executeAsync(
      `const [command, args, done] = arguments;
       window.__SHELL__.core.invoke(command, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, message: error, type: typeof error }));`,
      [command, args],
    );
  }

  execute(script, args = []) {
    return this.webdriver.execute(script, args);
  }

  // The page's own controls, as a user works them. Elements are found by CSS selector.
  async click(selector) {
    await this.webdriver.click(await this.webdriver.find(selector));
  }

  async type(selector, text, { clear = false } = {}) {
    const element = await this.webdriver.find(selector);
    if (clear) await this.webdriver.clear(element);
    await this.webdriver.sendKeys(element, text);
  }

  // The text of the first element that matches, or null.
  textOf(selector) {
    return this.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [selector]);
  }

  // Waits until the script, run in the page, answers something truthy; answers it.
  waitInPage(what, script, args = [], limitMs = 90000) {
    return waitFor(what, () => this.execute(script, args), { limitMs, everyMs: 300 });
  }

  // Saves a picture of the window as build/e2e/{name}.png once the page's fonts are ready
  // and the page has drawn two more frames.
  async saveScreenshot(name) {
    await this.webdriver.executeAsync(`const done = arguments[0];
      document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
    const picture = await this.webdriver.screenshot();
    mkdirSync(outputDir, { recursive: true });
    writeFileSync(join(outputDir, `${name}.png`), picture);
    return picture;
  }

  async stop() {
    try {
      await this.webdriver?.deleteSession();
    } catch {
      // The driver ends the program with the session; a failed delete is no test result.
    }
    await stopProcess(this.driver);
    if (this.home) await endStrays(`HOME=${this.home}`);
    await stopProcess(this.xvfb?.process);
    await stopProcess(this.service);
    if (this.root) rmSync(this.root, { recursive: true, force: true });
  }
}
