import { defineConfig, type Plugin } from 'vite';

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

// The host embeds every file of the build; nothing may be inlined as a data:
// address (the page's policy refuses them) and every name carries its hash.
export default defineConfig({
  root: 'page',
  plugins: [katexWoff2Only],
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
    include: ['page/**/*.test.ts'],
  },
});
