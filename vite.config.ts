import { defineConfig, type Plugin } from 'vite';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
// @ts-expect-error a plain module of the build's own tools
import { DOC_SHEET_SOURCES, readDocSheet } from './tools/doc-sheet.mjs';

// KaTeX's style sheet names three files per face; only the woff2 ones are
// embedded, so the others are dropped before Vite resolves them.
const katexWoff2Only: Plugin = {
  name: 'mirn-katex-woff2-only',
  enforce: 'pre',
  transform(code, id) {
    if (!/[\\/]katex[\\/]dist[\\/]katex(\.min)?\.css$/.test(id.split('?')[0])) return null;
    return code.replace(/,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\(["'](?:woff|truetype)["']\)/g, '');
  },
};

// The exported documents' style sheet, made from the reading view's own
// style sheets whenever the bundle is built.
const here = path.dirname(fileURLToPath(import.meta.url));
// Its sources and KaTeX's style sheet come as text too, the same in tests.
const docSheetModule: Plugin = {
  name: 'mirn-doc-sheet',
  resolveId: (id) => (id === 'virtual:mirn-doc-sheet' || id === 'virtual:mirn-katex-sheet' ? '\0' + id : null),
  load(id) {
    if (id === '\0virtual:mirn-katex-sheet') {
      const file = path.resolve(here, 'node_modules/katex/dist/katex.min.css');
      this.addWatchFile(file);
      return `export default ${JSON.stringify(readFileSync(file, 'utf8'))};`;
    }
    if (id !== '\0virtual:mirn-doc-sheet') return null;
    const files = (DOC_SHEET_SOURCES as string[]).map((file) => path.resolve(here, file));
    for (const file of files) this.addWatchFile(file);
    const sources = files.map((file) => readFileSync(file, 'utf8'));
    return `export default ${JSON.stringify(readDocSheet(here))};\nexport const sources = ${JSON.stringify(sources)};`;
  },
};

// Chromium for the checks that need a real browser: a setting, else the one on PATH.
const chromium =
  process.env.MIRN_CHROMIUM ??
  (process.env.PATH ?? '').split(':').map((dir) => path.join(dir, 'chromium')).find((file) => existsSync(file)) ??
  '/usr/bin/chromium';

// The host embeds every file of the build; nothing may be inlined as a data:
// address (the page's policy refuses them) and every name carries its hash.
export default defineConfig({
  root: 'page',
  plugins: [katexWoff2Only, docSheetModule],
  base: '/',
  publicDir: false,
  build: {
    outDir: process.env.MIRN_PAGE_OUT ?? '../build/page-dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    // The editor is one module the first screen needs whole.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    root: '.',
    // A two-core machine with other work runs the heavier tables many times slower than a free one.
    testTimeout: 30000,
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['page/**/*.test.ts'],
          exclude: ['page/**/*.browser.test.ts'],
          setupFiles: ['page/testing/dom-setup.ts'],
        },
      },
      // What needs a real cascade runs in Debian's Chromium.
      {
        extends: true,
        test: {
          name: 'browser',
          include: ['page/**/*.browser.test.ts'],
          browser: {
            enabled: true,
            provider: 'playwright',
            headless: true,
            screenshotFailures: false,
            viewport: { width: 1280, height: 800 },
            instances: [{
              browser: 'chromium',
              launch: {
                executablePath: chromium,
                args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync'],
              },
            }],
          },
        },
      },
    ],
  },
});
