// Two pages from one build: the start page with the application and the
// self-contained splash page. The bundle is embedded into the program, so the
// paths are relative and nothing is fetched at run time.
import { defineConfig } from 'vite';
import { resolve } from 'node:path';
import { readFileSync } from 'node:fs';
import { patient } from '../tests/support/patience.mjs';

const packageVersion = JSON.parse(readFileSync(resolve(__dirname, 'package.json'), 'utf8')).version as string;

export default defineConfig({
  base: './',
  define: { __ORVANE_VERSION__: JSON.stringify(process.env.ORVANE_VERSION ?? packageVersion) },
  build: {
    outDir: process.env.ORVANE_FRONTEND_OUT ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        splashscreen: resolve(__dirname, 'splashscreen.html'),
      },
    },
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
    // vitest's own limits (5 s a test, 10 s a hook, 10 s for its workers to
    // end) on a quiet machine, times the suite's patience factor, as every
    // other bound of the suite.
    testTimeout: patient(5000),
    hookTimeout: patient(10000),
    teardownTimeout: patient(10000),
  },
});
