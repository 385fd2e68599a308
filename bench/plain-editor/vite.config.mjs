import { defineConfig } from 'vite';

// Built by bench/speed.mjs beside the bare window, which serves it.
export default defineConfig({
  root: new URL('.', import.meta.url).pathname,
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  build: { emptyOutDir: true, target: 'es2022', modulePreload: false },
});
