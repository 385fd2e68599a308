import { defineConfig } from 'vite';

// Built on its own by bench/format.mjs into a temporary folder.
export default defineConfig({
  root: new URL('.', import.meta.url).pathname,
  base: './',
  publicDir: false,
  logLevel: 'warn',
  build: { emptyOutDir: true, target: 'es2022' },
});
