import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: here,
  // Root-absolute asset URLs: the shell serves the page from its own origin, always at "/".
  base: '/',
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    // Each CMake build folder has its own output, since each bakes in its own backend URL.
    outDir: process.env.STARVANE_DIST_DIR ?? '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    // One entry chunk: nothing to preload, so skip the polyfill.
    modulePreload: { polyfill: false },
    // A test build's census names timers and listeners by the function that made them.
    minify: process.env.VITE_STARVANE_CENSUS !== '1',
  },
  server: {
    // Lets the test runner load the page-script tests that live beside the shell's sources.
    fs: { allow: [fileURLToPath(new URL('..', import.meta.url))] },
  },
  test: {
    environment: 'happy-dom',
    // Tests click links and open windows; none of that may reach the network.
    environmentOptions: {
      happyDOM: {
        settings: {
          disableJavaScriptFileLoading: true,
          disableCSSFileLoading: true,
          navigation: {
            disableMainFrameNavigation: true,
            disableChildFrameNavigation: true,
            disableChildPageNavigation: true,
          },
        },
      },
    },
    // The shell's injected page scripts are plain JavaScript tested with the same runner.
    include: ['**/*.test.{ts,tsx}', '../src/bridge/page/**/*.test.js'],
    exclude: ['node_modules/**'],
    restoreMocks: true,
    // The demo backend runs as plain Node code, outside the page's module graph.
    server: { deps: { external: [/\/demo-backend\//] } },
  },
});
