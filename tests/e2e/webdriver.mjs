// A small W3C WebDriver client for WebKitWebDriver, and the harness that
// starts the real application under it.
import { spawn } from 'node:child_process';
import net from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, check, timeoutMs = 10000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export class Driver {
  constructor(port, proc) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
    this.session = null;
  }

  static async start() {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
    const driver = new Driver(port, proc);
    await waitFor('WebKitWebDriver', async () => (await fetch(`${driver.base}/status`)).ok);
    return driver;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async launch(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
      },
    });
    this.session = value.sessionId;
    return value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  execute(script, args = []) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  executeAsync(script, args = []) {
    return this.request('POST', this.s('/execute/async'), { script, args });
  }

  navigate(url) {
    return this.request('POST', this.s('/url'), { url });
  }

  title() {
    return this.request('GET', this.s('/title'));
  }

  windowHandles() {
    return this.request('GET', this.s('/window/handles'));
  }

  switchTo(handle) {
    return this.request('POST', this.s('/window'), { handle });
  }

  /** The first element matching a CSS selector: its reference id. */
  async find(selector) {
    const found = await this.request('POST', this.s('/element'), { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }

  /** Element send keys; "\uE009" toggles Ctrl, "\uE007" is Enter. */
  sendKeys(element, text) {
    return this.request('POST', this.s(`/element/${element}/value`), { text });
  }

  click(element) {
    return this.request('POST', this.s(`/element/${element}/click`), {});
  }

  async screenshot() {
    return Buffer.from(await this.request('GET', this.s('/screenshot')), 'base64');
  }

  async quit() {
    await this.endSession();
    this.proc.kill();
  }

  /** Ends the session (and the application it started); the driver stays for the next. */
  async endSession() {
    if (this.session) {
      try {
        await this.request('DELETE', this.s(''));
      } catch {
        // the application may already have ended
      }
      this.session = null;
    }
  }
}

// Runs named checks in order and prints one closing line.
export async function runChecks(checks) {
  let passed = 0;
  let failed = 0;
  for (const [name, fn] of checks) {
    try {
      await fn();
      passed++;
      console.log(`ok   ${name}`);
    } catch (err) {
      failed++;
      console.log(`FAIL ${name}\n     ${err && err.stack ? err.stack : err}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}
