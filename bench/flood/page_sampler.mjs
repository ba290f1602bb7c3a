// How the page answers while a flood runs: every 100 ms a command goes through the page's
// bridge (a cheap one, session_status, unless another is named), timed from here (through
// WebDriver, so a busy page shows) and inside the page. The same call brings back the case's progress, read by
// `progressScript` (a page expression), so nothing else talks to the driver meanwhile.
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export class PageSampler {
  constructor(program, progressScript, everyMs = 100, { command = 'session_status', args = {} } = {}) {
    this.program = program;
    this.script = `const done = arguments[0];
      const progress = () => (${progressScript});
      const started = performance.now();
      window.__SHELL__.core.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
        () => done({ inPageMs: performance.now() - started, progress: progress() }),
        (error) => done({ inPageMs: performance.now() - started, progress: progress(), error: String(error) }));`;
    this.everyMs = everyMs;
    this.worstMs = 0;
    this.worstInPageMs = 0;
    this.samples = 0;
    this.failures = 0;
    this.progress = null;
    this.running = false;
    this.loop = null;
  }

  start() {
    this.running = true;
    this.error = null;
    this.loop = this.#run().catch((error) => {
      this.error = error;
      this.running = false;
    });
  }

  async #run() {
    while (this.running) {
      const started = performance.now();
      const answer = await this.program.webdriver.executeAsync(this.script);
      const took = performance.now() - started;
      this.samples += 1;
      this.worstMs = Math.max(this.worstMs, took);
      this.worstInPageMs = Math.max(this.worstInPageMs, answer.inPageMs);
      if (answer.error) this.failures += 1;
      this.progress = answer.progress;
      await sleep(Math.max(0, this.everyMs - took));
    }
  }

  // Waits until `finished(progress)` holds. Gives up when `key(progress)` has not moved for
  // `stallMs`, or after `limitMs` in all; answers whether it finished.
  async until(finished, { key = (p) => JSON.stringify(p), stallMs = 60000, limitMs = 15 * 60000 } = {}) {
    const started = Date.now();
    let lastKey;
    let movedAt = Date.now();
    for (;;) {
      await Promise.race([sleep(this.everyMs), this.loop]);
      if (this.error) throw new Error(`the page stopped answering: ${this.error.message}`);
      const progress = this.progress;
      if (progress && finished(progress)) return true;
      const now = key(progress);
      if (now !== lastKey) {
        lastKey = now;
        movedAt = Date.now();
      }
      if (Date.now() - movedAt > stallMs || Date.now() - started > limitMs) return false;
    }
  }

  async stop() {
    this.running = false;
    await this.loop;
    return { worstMs: this.worstMs, worstInPageMs: this.worstInPageMs, samples: this.samples, failures: this.failures };
  }
}
