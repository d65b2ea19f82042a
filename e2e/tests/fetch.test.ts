// Native fetch through the real bridge: what reaches the wire, bodies both ways, and cookies
// across a restart.
import { createHash } from 'node:crypto';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { processTree, pssKiB } from '../../bench/probe.js';
import { binary, launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';

interface Seen {
  url: string;
  headers: IncomingMessage['rawHeaders'];
  bodyHash?: string;
}

let desktop: Desktop;
let companion: Companion;
let server: Server;
let base: string;
const seen: Seen[] = [];
// What the endless body's server has handed to the socket, and whether its connection ended.
const endless = { sent: 0, closed: false };

beforeAll(async () => {
  server = createServer((request, response) => {
    if (request.url === '/mirror') {
      // Sends the request body back as it came.
      const parts: Buffer[] = [];
      request.on('data', (part: Buffer) => parts.push(part));
      request.on('end', () => {
        const body = Buffer.concat(parts);
        seen.push({ url: request.url!, headers: request.rawHeaders, bodyHash: createHash('sha256').update(body).digest('hex') });
        response.setHeader('content-type', 'application/octet-stream');
        response.end(body);
      });
      return;
    }
    if (request.url === '/endless') {
      // A body that never ends, written only as fast as the companion takes it.
      endless.sent = 0;
      endless.closed = false;
      const chunk = Buffer.alloc(64 << 10, 7);
      response.setHeader('content-type', 'application/octet-stream');
      const write = () => {
        while (!response.destroyed) {
          endless.sent += chunk.length;
          if (!response.write(chunk)) return void response.once('drain', write);
        }
      };
      response.on('close', () => (endless.closed = true));
      write();
      return;
    }
    seen.push({ url: request.url ?? '', headers: request.rawHeaders });
    if (request.url === '/login') response.setHeader('set-cookie', 'session=abc123; Path=/; Max-Age=3600');
    response.setHeader('content-type', 'application/json');
    response.end(JSON.stringify({ ok: true, path: request.url }));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  desktop = await startDesktop();
  companion = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')) });
});

afterAll(async () => {
  await companion?.stop();
  await desktop?.stop();
  server?.close();
});

// The page's side of one request: prepare, send, then read the body piece by piece.
const roundTrip = (page: Companion['page'], url: string, headers: [string, string][] = []) =>
  page.run<{ status: number; body: string }>(
    `const [url, headers] = args;
     const invoke = window.__starvane.invoke;
     const rid = await invoke('plugin:http|fetch', { clientConfig: { method: 'POST', url, headers, data: null } });
     const head = await invoke('plugin:http|fetch_send', { rid });
     let body = '';
     for (;;) {
       const piece = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
       if (piece.length === 1 && piece[0] === 1) break;
       body += new TextDecoder().decode(piece.subarray(0, piece.length - 1));
     }
     return { status: head.status, body };`,
    url,
    headers,
  );

// Every value sent under `name`, repeats included, from the raw name/value list.
const headerValues = (entry: Seen, name: string) =>
  entry.headers.flatMap((value, i) => (i % 2 === 1 && entry.headers[i - 1].toLowerCase() === name ? [value] : []));

test('the wire carries the page origin once, never the caller\'s cookie or length', async () => {
  const reply = await roundTrip(companion.page, `${base}/echo`, [
    ['origin', 'https://evil.test'],
    ['cookie', 'stolen=1'],
    ['content-length', '999'],
    ['x-trace', 'kept'],
  ]);
  expect(reply).toEqual({ status: 200, body: JSON.stringify({ ok: true, path: '/echo' }) });
  const entry = seen.at(-1)!;
  expect(headerValues(entry, 'origin')).toEqual(['starvane://localhost']);
  expect(headerValues(entry, 'cookie')).toEqual([]);
  expect(headerValues(entry, 'content-length')).toEqual(['0']);
  expect(headerValues(entry, 'x-trace')).toEqual(['kept']);
});

test('a URL outside the scope is refused before any connection', async () => {
  const before = seen.length;
  for (const url of ['http://172.16.0.1/', `https://127.0.0.1:${new URL(base).port}/`, 'ftp://127.0.0.1/']) {
    const outcome = await companion.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
    expect(outcome.error).toMatch(/^(url not allowed on the configured scope: |scheme ftp not supported)/);
  }
  expect(seen.length).toBe(before);
});

// Every byte value, in an order no shorter period repeats, and a length no piece size divides.
const LENGTH = (5 << 20) + 3;
const PATTERN = `(i * 31 + (i >> 9)) & 255`;
const EXPECTED_HASH = createHash('sha256')
  .update(Buffer.from(Uint8Array.from({ length: LENGTH }, (_, i) => (i * 31 + (i >> 9)) & 255)))
  .digest('hex');

// Sends the pattern to the mirror three times and reads it back as a stream, by the body
// operations, and once more with a forged token; reports what the page saw.
const crossBothWays = (page: Companion['page']) =>
  page.run<{ streamed: boolean; pieces: boolean; again: string; forged: number; pipeReachable: boolean; streamsBodies: boolean }>(
    `const bridge = window.__starvane;
     const sent = Uint8Array.from({ length: args[1] }, (_, i) => ${PATTERN});
     const same = (back) => back.length === sent.length && back.every((byte, i) => byte === sent[i]);
     const send = async () => {
       const rid = await bridge.invoke('plugin:http|fetch', { clientConfig: { method: 'POST', url: args[0], headers: [] } }, sent);
       return (await bridge.invoke('plugin:http|fetch_send', { rid })).rid;
     };
     // One stream from the shell through the byte path.
     const streamedRid = await send();
     const streamed = same(new Uint8Array(await new Response(await bridge.openBody(streamedRid)).arrayBuffer()));
     // A body is read once: its address answers nothing the second time.
     let again = '';
     try { await bridge.openBody(streamedRid); } catch (error) { again = String(error); }
     // As the body operations read it: pieces whose bytes wait under tickets.
     const piecesRid = await send();
     const parts = [];
     for (;;) {
       const piece = await bridge.invoke('plugin:http|fetch_read_body', { rid: piecesRid });
       parts.push(piece.subarray(0, piece.length - 1));
       if (piece[piece.length - 1] === 1) break;
     }
     const pieces = same(new Uint8Array(await new Blob(parts).arrayBuffer()));
     // Without the token the page was given, the byte path serves nothing.
     const forgedRid = await send();
     const forged = (await fetch('/__bridge/00000000000000000000000000000000/body/' + forgedRid + '/1')).status;
     return { streamed, pieces, again, forged, pipeReachable: '__starvanePipe' in window, streamsBodies: bridge.streamsBodies };`,
    `${base}/mirror`,
    LENGTH,
  );

// The libraries mapped into the web process that shows the companion's page.
const webProcessMaps = (running: Companion) => {
  const web = processTree(running.process.child.pid!).find((p) => p.name.startsWith('WebKitWebProces'))!;
  return readFileSync(`/proc/${web.pid}/maps`, 'utf8');
};

test('megabytes cross both ways intact through the page pipe, and the byte path serves the own page alone', async () => {
  const outcome = await crossBothWays(companion.page);
  // Tickets ride the extension's pipe here, which the page's scripts cannot reach, so the view
  // reads bodies by calls; a stream from the byte path still opens.
  expect(outcome).toEqual({ streamed: true, pieces: true, again: 'Not Found', forged: 403, pipeReachable: false, streamsBodies: false });
  expect(seen.at(-1)!.bodyHash).toBe(EXPECTED_HASH);
  expect(webProcessMaps(companion)).toContain('starvane-page-pipe.so');
});

describe('without the page extension', () => {
  // The program alone in a folder: no extension beside it, and none installed. One companion runs
  // at a time on a desktop, so the other steps aside meanwhile.
  let alone: string;
  let bare: Companion;
  beforeAll(async () => {
    alone = mkdtempSync(join(tmpdir(), 'sv-no-pipe-'));
    const program = join(alone, basename(binary));
    copyFileSync(binary, program);
    chmodSync(program, 0o755);
    await companion.stop();
    bare = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')), binary: program });
  }, 120_000);
  afterAll(async () => {
    await bare?.stop();
    rmSync(alone, { recursive: true, force: true });
    companion = await launchCompanion(desktop, { home: companion.home });
  }, 120_000);

  test('the same bytes take the byte path', { timeout: 180_000 }, async () => {
    const outcome = await crossBothWays(bare.page);
    expect(outcome).toEqual({ streamed: true, pieces: true, again: 'Not Found', forged: 403, pipeReachable: false, streamsBodies: true });
    expect(seen.at(-1)!.bodyHash).toBe(EXPECTED_HASH);
    expect(webProcessMaps(bare)).not.toContain('starvane-page-pipe.so');
  });

  test('a body opened and never read holds one piece, and still reads and cancels', { timeout: 120_000 }, async () => {
    const tree = () => processTree(bare.process.child.pid!).map((p) => p.pid);
    const before = pssKiB(tree());
    await bare.page.run(
      `const bridge = window.__starvane;
       const rid = await bridge.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: args[0], headers: [] } });
       const head = await bridge.invoke('plugin:http|fetch_send', { rid });
       window.__unread = { rid: head.rid, body: await bridge.openBody(head.rid) };
       return null;`,
      `${base}/endless`,
    );
    // The transfer stops once the shell and the page hold what the page asked for.
    let last = -1;
    for (let i = 0; i < 60 && endless.sent !== last; i++) {
      last = endless.sent;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    const heldKiB = pssKiB(tree()) - before;
    console.log(`unread endless body: ${(endless.sent / 2 ** 20).toFixed(1)} MiB sent, PSS +${(heldKiB / 1024).toFixed(1)} MiB`);
    // One piece (4 MiB) in the page, one in the shell's buffer, and what the sockets hold.
    expect(endless.sent).toBeLessThan(24 << 20);
    expect(heldKiB).toBeLessThan(48 << 10);
    // Asked for, the next piece comes; cancelled, the transfer ends.
    const read = await bare.page.run<number[]>(
      `const reader = window.__unread.body.getReader();
       const sizes = [(await reader.read()).value.length, (await reader.read()).value.length];
       await reader.cancel();
       await window.__starvane.invoke('plugin:http|fetch_cancel_body', { rid: window.__unread.rid });
       return sizes;`,
    );
    for (const size of read) {
      expect(size).toBeGreaterThan(0);
      expect(size).toBeLessThanOrEqual(4 << 20);
    }
    await vi.waitFor(() => expect(endless.closed).toBe(true), { timeout: 15_000 });
  });
});

test('a request body over 16 MiB is refused before it is sent', async () => {
  const before = seen.length;
  const outcome = await companion.page.run<{ error?: string }>(
    `try {
       await window.__starvane.invoke('plugin:http|fetch',
         { clientConfig: { method: 'POST', url: args[0], headers: [], data: null } }, new Uint8Array((16 << 20) + 1));
       return {};
     } catch (error) { return { error: String(error) }; }`,
    `${base}/big`,
  );
  expect(outcome.error).toBe('request body exceeds 16 MiB');
  expect(seen.length).toBe(before);
});

test('a cookie the server set is sent again after the companion restarts', async () => {
  await roundTrip(companion.page, `${base}/login`);
  await companion.stop();
  companion = await launchCompanion(desktop, { home: companion.home });
  await roundTrip(companion.page, `${base}/after-restart`);
  expect(headerValues(seen.at(-1)!, 'cookie')).toEqual(['session=abc123']);
});
