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
