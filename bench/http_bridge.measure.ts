// Round trip of a small GET and the time to read a 16 MiB body through the page's bridge calls,
// against curl fetching the same URLs. Medians of several runs.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { createServer, type Server } from 'node:http';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, test } from 'vitest';
import { launchCompanion, type Companion } from '../e2e/harness/companion.js';
import { startDesktop, type Desktop } from '../e2e/harness/desktop.js';

const runs = Number(process.env.RUNS ?? 15);
const big = Buffer.alloc(16 << 20, 7);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

let desktop: Desktop;
let companion: Companion;
let server: Server;
let base: string;

beforeAll(async () => {
  server = createServer((request, response) => {
    if (request.url === '/big') {
      response.setHeader('content-length', big.length);
      response.end(big);
    } else {
      response.setHeader('content-type', 'application/json');
      response.end('{"ok":true}');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  desktop = await startDesktop();
  companion = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-bench-')) });
});

afterAll(async () => {
  await companion?.stop();
  await desktop?.stop();
  server?.close();
});

// Times, in the page, the whole exchange as the view's sendRequest performs it.
const throughBridge = (url: string) =>
  companion.page.run<number[]>(
    `const [url, runs] = args;
     const invoke = window.__starvane.invoke;
     const times = [];
     for (let i = 0; i < runs + 2; i++) {
       const started = performance.now();
       const rid = await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
       const head = await invoke('plugin:http|fetch_send', { rid });
       let bytes = 0;
       for (;;) {
         const piece = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
         if (piece.length === 1 && piece[0] === 1) break;
         bytes += piece.length - 1;
       }
       if (i >= 2) times.push(performance.now() - started);
     }
     return times;`,
    url,
    runs,
  );

// Asynchronous on purpose: the server answering curl lives on this process's event loop.
const run = promisify(execFile);
const withCurl = async (url: string) => {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const { stdout } = await run('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url]);
    times.push(Number(stdout) * 1000);
  }
  return times;
};

test('native fetch through the bridge against curl', async () => {
  const rows: Array<[string, number, number]> = [];
  for (const [name, path] of [
    ['small GET', '/small'],
    ['16 MiB body', '/big'],
  ] as const) {
    const bridge = median(await throughBridge(base + path));
    const curl = median(await withCurl(base + path));
    rows.push([name, bridge, curl]);
  }
  console.log(`\n${'(ms, medians of ' + runs + ')'.padEnd(14)} ${'bridge'.padStart(10)} ${'curl'.padStart(10)} ${'ratio'.padStart(8)} ${'diff'.padStart(8)}`);
  for (const [name, bridge, curl] of rows) {
    console.log(`${name.padEnd(22)} ${bridge.toFixed(2).padStart(10)} ${curl.toFixed(2).padStart(10)} ${(bridge / curl).toFixed(2).padStart(8)} ${(bridge - curl).toFixed(2).padStart(8)}`);
  }
});
