'use strict';
// Opens the page in headless Chromium with a scripted stand-in for the shell's bridge.
//
// The stand-in answers every invoke from a handler table kept on the Node side, records every
// call, and lets a test fire events. A handler is a value, or a function of the arguments that
// returns a value (or a promise of one); throwing rejects the invoke with the error's message,
// as the real bridge does with a command's error text.
const path = require('node:path');
const { chromium } = require(path.resolve(__dirname, '..', '..', 'node_modules', 'playwright-core'));
const { startServer } = require('./server.js');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// What a fresh run of the core answers at start-up: nobody signed in, nothing approved.
function defaultHandlers() {
  return {
    server_info: { base: 'http://127.0.0.1:8787', who: null },
    session_status: { ok: false, reason: '로그인이 필요합니다.', who: null },
    session_check: { ok: false, reason: '로그인이 필요합니다.', who: null },
    grants_list: [],
    audit_tail: [],
    term_programs: [{ key: 'shell', label: 'bash' }],
    conversations_list: { conversations: [] },
    usage_get: { usage: { usedPercent: 10, remainingPercent: 90 } },
    auth_login: null,
    auth_logout: null,
    chat_send: null,
  };
}

// Runs in the page before any of its scripts.
function installStandIn() {
  const listeners = new Map();
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.__fire = (name, payload) => {
    for (const fn of listeners.get(name) || []) fn({ event: name, payload });
  };
  window.__SHELL__ = {
    core: {
      invoke(name, args) {
        return window.__answer(name, args === undefined ? null : args).then((a) => {
          if (a.ok) return a.value;
          throw new Error(a.error);
        });
      },
    },
    event: {
      listen(name, handler) {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(handler);
        return Promise.resolve(() => listeners.get(name).delete(handler));
      },
    },
  };
}

function fail(text) {
  return () => { throw new Error(text); };
}

// A promise with its resolve and reject handed out, for answers a test releases later.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

async function eventually(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > end) throw err;
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

class PageSession {
  constructor(page, handlers) {
    this.page = page;
    this.handlers = handlers;
    this.calls = [];
    this.problems = [];
  }

  set(name, handler) {
    this.handlers[name] = handler;
  }

  callsOf(name) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  names() {
    return this.calls.map((c) => c.name);
  }

  async answer(name, args) {
    this.calls.push({ name, args });
    if (!(name in this.handlers)) return { ok: false, error: `unscripted command ${name}` };
    const h = this.handlers[name];
    try {
      const value = typeof h === 'function' ? await h(args) : h;
      return { ok: true, value: value === undefined ? null : value };
    } catch (err) {
      return { ok: false, error: err.message };
    }
  }

  fire(name, payload) {
    return this.page.evaluate(([n, p]) => window.__fire(n, p), [name, payload === undefined ? null : payload]);
  }

  text(selector) {
    return this.page.locator(selector).first().textContent();
  }

  texts(selector) {
    return this.page.locator(selector).allTextContents();
  }

  hasClass(selector, cls) {
    return this.page.locator(selector).first().evaluate((n, c) => n.classList.contains(c), cls);
  }

  attr(selector, name) {
    return this.page.locator(selector).first().getAttribute(name);
  }

  // Lets pending answers and their follow-up work settle.
  async settle() {
    await this.page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  }

  async violations() {
    const csp = await this.page.evaluate(() => window.__cspViolations);
    return this.problems.concat(csp.map((v) => `policy: ${v}`));
  }
}

class Harness {
  async start() {
    this.server = await startServer();
    this.browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
    this.sessions = [];
  }

  // Opens the page and waits until start-up has run to its end (the terminal programs are
  // asked for last). `init`: a function run in the page before any of its scripts.
  async open(overrides = {}, { waitForBoot = true, viewport = { width: 1240, height: 830 }, init = null } = {}) {
    const context = await this.browser.newContext({ viewport });
    const page = await context.newPage();
    page.setDefaultTimeout(15000);
    const session = new PageSession(page, Object.assign(defaultHandlers(), overrides));
    page.on('pageerror', (err) => session.problems.push(`page error: ${err.message}`));
    page.on('console', (msg) => {
      if (msg.type() === 'error' && !/favicon|brand\.png|404/.test(msg.text() + (msg.location().url || ''))) {
        session.problems.push(`console: ${msg.text()}`);
      }
    });
    await page.exposeFunction('__answer', (name, args) => session.answer(name, args));
    await page.addInitScript(installStandIn);
    if (init) await page.addInitScript(init);
    await page.goto(this.server.url);
    if (waitForBoot) {
      await eventually(() => {
        if (!session.names().includes('term_programs')) throw new Error('start-up did not finish');
      });
      await session.settle();
    }
    this.sessions.push({ session, context });
    return session;
  }

  // Closes every page opened since the last call and answers the problems they showed
  // (page errors, console errors, policy violations).
  async closeAll() {
    const problems = [];
    for (const { session, context } of this.sessions) {
      problems.push(...(await session.violations()));
      await context.close();
    }
    this.sessions = [];
    return problems;
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.server) this.server.server.close();
  }
}

// What the core answers once someone is signed in and the service answers.
const SIGNED_IN = {
  server_info: { base: '', who: 'me@example.com' },
  session_status: { ok: true, reason: '', who: 'me@example.com' },
};

module.exports = { Harness, fail, deferred, eventually, SIGNED_IN };
