// Serves a built measuring page on a free local port, for headless Chromium.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** Serves the files of `outDir`; gives the address of its index.html and a function that stops serving. */
export async function serveBuilt(outDir) {
  const server = createServer((req, res) => {
    const file = path.join(outDir, path.normalize(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html');
    try {
      const body = readFileSync(file.endsWith(path.sep) || file === outDir ? path.join(outDir, 'index.html') : file);
      res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() };
}

const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

/**
 * Builds a measuring page with its Vite configuration into a temporary
 * folder, serves it and opens headless Chromium on a fresh profile; gives the
 * page's address, the browser context and a function that ends all three.
 */
export async function openHarness(configFile, prefix = 'mirn-bench-') {
  const [{ build }, { chromium }, { mkdtempSync, rmSync }, os] = await Promise.all([
    import('vite'), import('playwright-core'), import('node:fs'), import('node:os'),
  ]);
  const work = mkdtempSync(path.join(os.tmpdir(), prefix));
  const outDir = path.join(work, 'dist');
  await build({ configFile, build: { outDir } });
  const served = await serveBuilt(outDir);
  const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1200, height: 900 },
  });
  return {
    url: served.url,
    context,
    async close() {
      await context.close();
      served.close();
      rmSync(work, { recursive: true, force: true });
    },
  };
}
