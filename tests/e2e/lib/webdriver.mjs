// A small W3C WebDriver client over HTTP, enough to drive the program through
// WebKitWebDriver: sessions, scripts, window rectangle, title, screenshots, and
// elements found by CSS selector that are clicked and typed into like a user would.

export class WebDriverError extends Error {}

export class WebDriver {
  constructor(base) {
    this.base = base;
    this.sessionId = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new WebDriverError(`${method} ${path}: not JSON (${response.status}): ${text.slice(0, 200)}`);
    }
    const value = parsed.value;
    if (!response.ok || (value && typeof value === 'object' && 'error' in value && value.error)) {
      throw new WebDriverError(`${method} ${path}: ${value?.error ?? response.status}: ${value?.message ?? text}`);
    }
    return value;
  }

  async createSession(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.sessionId = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.sessionId) return;
    const id = this.sessionId;
    this.sessionId = null;
    await this.request('DELETE', `/session/${id}`);
  }

  session(path) {
    if (!this.sessionId) throw new WebDriverError('no session');
    return `/session/${this.sessionId}${path}`;
  }

  execute(script, args = []) {
    return this.request('POST', this.session('/execute/sync'), { script, args });
  }

  executeAsync(script, args = []) {
    return this.request('POST', this.session('/execute/async'), { script, args });
  }

  title() {
    return this.request('GET', this.session('/title'));
  }

  windowRect() {
    return this.request('GET', this.session('/window/rect'));
  }

  async screenshot() {
    return Buffer.from(await this.request('GET', this.session('/screenshot')), 'base64');
  }

  // The element's reference for the element commands below.
  async find(selector) {
    const value = await this.request('POST', this.session('/element'), { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }

  click(element) {
    return this.request('POST', this.session(`/element/${element}/click`), {});
  }

  clear(element) {
    return this.request('POST', this.session(`/element/${element}/clear`), {});
  }

  // Types text into the element as keys; WebDriver's key characters (\uE007 Enter,
  // \uE009 Control, \uE008 Shift) work here too.
  sendKeys(element, text) {
    return this.request('POST', this.session(`/element/${element}/value`), { text });
  }

  setTimeouts(timeouts) {
    return this.request('POST', this.session('/timeouts'), timeouts);
  }
}
