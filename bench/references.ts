// The references the companion is measured against: WebKitGTK's own MiniBrowser showing an
// equal page, and curl fetching the same URLs. One loopback server feeds both sides.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { promisify } from 'node:util';
import { start, until, type Running } from '../e2e/harness/processes.js';
import { displayAcceptsClients, paintedPixels } from './probe.js';

export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Both windows carry the companion's title, so one probe finds and measures either.
export const TITLE = 'Starvane Companion';
export const BIG_BYTES = 16 << 20;

// The whole exchange as the view's sendRequest performs it, timed in the page: request, head, and
// the body read to its end in the pieces the shell serves on its own origin. Reports the bytes
// so a short body cannot pass.
export const PAGE_FETCH = `const [url, runs] = args;
  const bridge = window.__starvane;
  const times = [];
  let bytes = 0;
  for (let i = 0; i < runs + 1; i++) {
    const started = performance.now();
    const rid = await bridge.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
    const head = await bridge.invoke('plugin:http|fetch_send', { rid });
    bytes = 0;
    const reader = (await bridge.openBody(head.rid)).getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.length;
    }
    if (i >= 1) times.push(performance.now() - started);
  }
  return { times, bytes };`;

// The same body pulled piece by piece with fetch_read_body, each piece's bytes fetched under the
// ticket of its reply: the road for callers that speak the operations themselves.
export const PAGE_FETCH_CALLS = `const [url, runs] = args;
  const invoke = window.__starvane.invoke;
  const times = [];
  let bytes = 0;
  for (let i = 0; i < runs + 1; i++) {
    const started = performance.now();
    const rid = await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
    const head = await invoke('plugin:http|fetch_send', { rid });
    bytes = 0;
    for (;;) {
      const piece = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
      bytes += piece.length - 1;
      if (piece[piece.length - 1] === 1) break;
    }
    if (i >= 1) times.push(performance.now() - started);
  }
  return { times, bytes };`;

// The companion's window is see-through: with no compositor its clear parts show black. On a black
// page background MiniBrowser draws the same pixels from the same page.
export const miniBrowserArgs = (url: string) => ['--bg-color=black', url];

// The work the companion does while idle at the bar, as a plain page: a text redrawn every second
// and a small loopback request every five, on the view's dark backdrop.
const equalWorkPage = `<!doctype html>
<html><head><meta charset="utf-8"><title>${TITLE}</title>
<style>
  html, body { margin: 0; background: #0b1020; color: #e8ecf8; font: 13px sans-serif; }
  .bar { display: flex; gap: 12px; align-items: center; height: 36px; padding: 0 12px; }
</style></head>
<body><div class="bar"><span id="clock"></span><span id="gold"></span></div>
<script>
  const clock = document.getElementById('clock');
  const gold = document.getElementById('gold');
  const tick = () => { clock.textContent = new Date().toLocaleTimeString(); };
  const poll = async () => { gold.textContent = (await (await fetch('/state')).json()).gold + ' gold'; };
  tick(); poll();
  setInterval(tick, 1000);
  setInterval(poll, 5000);
</script></body></html>`;

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
};

export interface ReferenceServer {
  url: string;
  close: () => Promise<void>;
}

// `/equal-work` is the page above, `/state` its poll, `/small` and `/big` the bodies; every other
// path is a file of the companion's own built page (MiniBrowser cannot reach its built-in scheme).
export async function startReferenceServer(viewDir: string): Promise<ReferenceServer> {
  const big = Buffer.alloc(BIG_BYTES, 7);
  let gold = 1000;
  const server: Server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://localhost').pathname;
    if (path === '/big') {
      response.setHeader('content-length', big.length);
      response.end(big);
    } else if (path === '/small') {
      response.setHeader('content-type', 'application/json');
      response.end('{"ok":true}');
    } else if (path === '/state') {
      response.setHeader('content-type', 'application/json');
      response.end(JSON.stringify({ gold: (gold += 3) }));
    } else if (path === '/equal-work') {
      response.setHeader('content-type', 'text/html; charset=utf-8');
      response.end(equalWorkPage);
    } else {
      const file = normalize(join(viewDir, path === '/' ? 'index.html' : path));
      if (!file.startsWith(viewDir)) {
        response.statusCode = 404;
        response.end();
        return;
      }
      readFile(file).then(
        (body) => {
          response.setHeader('content-type', types[extname(file)] ?? 'application/octet-stream');
          response.end(body);
        },
        () => {
          response.statusCode = 404;
          response.end();
        },
      );
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const url = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  return { url, close: () => new Promise<void>((resolve) => server.close(() => resolve())) };
}

const run = promisify(execFile);

// Asynchronous on purpose: the server answering curl lives on this process's event loop.
export async function curlTimes(url: string, runs: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const { stdout } = await run('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url]);
    times.push(Number(stdout) * 1000);
  }
  return times;
}

export interface ReferenceBrowser {
  process: Running;
  stop: () => Promise<void>;
}

// MiniBrowser on `url`, once its page shows, cut to `width` × `height`: it takes no size on its
// command line, so its window is resized the way a user would, from outside. Its toolbar keeps it
// from getting narrower than about 450 px; the size it really took is in the results.
export async function launchMiniBrowser(
  url: string,
  env: NodeJS.ProcessEnv,
  x11Window: string,
  size?: { width: number; height: number },
): Promise<ReferenceBrowser> {
  await displayAcceptsClients(x11Window, env);
  const browser = start(MINIBROWSER, miniBrowserArgs(url), { env });
  try {
    await until(async () => ((await paintedPixels(x11Window, env, TITLE)) > 0 ? true : undefined), 'MiniBrowser to paint', 30_000);
    if (size) {
      await run('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE}$`, 'windowsize', '--sync', String(size.width), String(size.height)], { env });
      await until(async () => {
        const { stdout } = await run(x11Window, ['info', TITLE], { env });
        const [width, height] = stdout.split(' ').map(Number);
        return height === size.height && width! < size.width * 1.2 ? true : undefined;
      }, `MiniBrowser at ${size.width} × ${size.height}`);
    }
  } catch (error) {
    await browser.stop();
    throw new Error(`${String(error)}\nMiniBrowser output:\n${browser.output().slice(-2000)}`);
  }
  return { process: browser, stop: browser.stop };
}
