// The built page in browser preview: headless Chromium, no host.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { runChecks } from './webdriver.mjs';

const dist = path.resolve(process.argv[2] ?? 'build/page-dist');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

// Serves the build the way the host does: unknown paths get the index.
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  let file = path.join(dist, path.normalize(url.pathname));
  if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = path.join(dist, 'index.html');
  res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(path.join(os.tmpdir(), 'mirn-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let ok = false;
try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  page.on('requestfailed', (r) => problems.push(`${r.url()} ${r.failure()?.errorText}`));

  ok = await runChecks([
    ['the built page loads with its skeleton and no errors', async () => {
      await page.goto(origin + '/');
      await page.waitForSelector('#mode-write');
      assert.equal(await page.title(), 'Mirn · Windows prototype');
      const shape = await page.evaluate(() => ({
        desktop: document.body.classList.contains('desktop'),
        mode: document.body.dataset.mode,
        regions: [...document.getElementById('app').children].map((e) => `${e.tagName.toLowerCase()}#${e.id}`),
        buttons: [...document.querySelectorAll('.modes button')].map((b) => [b.id, b.title, b.hidden, b.getAttribute('aria-pressed')]),
        bridge: typeof window.__mirnBridge,
      }));
      assert.equal(shape.desktop, false);
      assert.equal(shape.mode, 'write');
      assert.equal(shape.bridge, 'undefined');
      assert.deepEqual(shape.regions, ['header#titlebar', 'div#slot-below-header', 'main#page',
        'div#slot-above-footer', 'footer#statusbar', 'div#slot-overlay']);
      assert.deepEqual(shape.buttons, [
        ['mode-write', 'Write (Ctrl+1)', false, 'true'],
        ['mode-read', 'Read (Ctrl+2)', false, 'false'],
        ['mode-source', 'Source (Ctrl+3)', true, 'false'],
      ]);
      assert.deepEqual(problems, []);
    }],
    ['the style sheet lays out the frame', async () => {
      await page.setViewportSize({ width: 1000, height: 700 });
      const box = await page.evaluate(() => {
        const h = (id) => document.getElementById(id).getBoundingClientRect().height;
        return { header: h('titlebar'), footer: h('statusbar'), page: h('page'), bg: getComputedStyle(document.body).backgroundColor };
      });
      assert.equal(box.header, 46);
      assert.equal(box.footer, 28);
      assert.ok(box.page > 500, `page height ${box.page}`);
      assert.equal(box.bg, 'rgb(247, 241, 229)');
    }],
  ]);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
