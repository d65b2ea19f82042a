import { spawn } from 'node:child_process';
import { readFile, stat } from 'node:fs/promises';
import http from 'node:http';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { request, startDemo } from './harness.js';

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
beforeAll(async () => {
  demo = await startDemo();
});
afterAll(async () => {
  await demo.close();
});

/**
 * A POST with headers that fetch would not let a caller choose (Host).
 * @param {string} path
 * @param {Record<string, string>} headers
 * @param {string} body
 * @returns {Promise<number | undefined>} the status
 */
function rawPost(path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(`${demo.url}${path}`, { method: 'POST', headers }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end(body);
  });
}

describe('faults', () => {
  it('make the next N calls of one operation answer a chosen status, then things go back to normal', async () => {
    await demo.control('POST', 'faults', { operation: 'getState', status: 503, times: 2 });
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await demo.api('GET', '/desktop/state')).status);
    expect(statuses).toEqual([503, 503, 200]);
    expect((await demo.api('GET', '/desktop/destinations')).status).toBe(200);
  });

  it('can answer a body that is not JSON, a list message, or 401', async () => {
    await demo.control('POST', 'faults', { operation: 'getEvents', body: '<html>gateway</html>' });
    const html = await demo.api('GET', '/desktop/events?page=1');
    expect([html.status, html.text]).toEqual([200, '<html>gateway</html>']);

    await demo.control('POST', 'faults', { operation: 'buyItem', status: 422, message: ['first', 'second'] });
    expect((await demo.api('POST', '/desktop/shop/1/buy', { itemId: 101, quantity: 1 })).body).toEqual({ message: ['first', 'second'] });

    await demo.control('POST', 'faults', { operation: 'login', status: 401 });
    expect((await request(demo.url, 'POST', '/desktop/login', { body: { email: 'pilot@starvane.example', code: 'DEMO-2026' } })).status).toBe(401);
  });

  it('keep a faulted action from taking effect, while a delay alone lets it run', async () => {
    const before = (await demo.control('GET', 'state')).state;
    await demo.control('POST', 'faults', { operation: 'depart', status: 500 });
    expect((await demo.api('POST', '/desktop/depart', { destinationId: 3, speedTier: 1 })).status).toBe(500);
    expect((await demo.control('GET', 'state')).state).toEqual(before);

    await demo.control('POST', 'faults', { operation: 'depart', delayMs: 20 });
    expect((await demo.api('POST', '/desktop/depart', { destinationId: 3, speedTier: 1 })).status).toBe(200);
    expect((await demo.control('GET', 'state')).state.flight).not.toBeNull();
  });

  it('can answer a huge body without a declared length, one that never ends, or one that stalls', async () => {
    const callsBefore = (await demo.control('GET', 'calls')).getState ?? 0;
    await demo.control('POST', 'faults', { operation: 'getState', bodyBytes: 5 * 1024 * 1024 });
    const huge = await fetch(`${demo.url}/desktop/state`, { headers: { Authorization: `Bearer ${demo.token}` } });
    expect(huge.headers.get('content-length')).toBeNull();
    const text = await huge.text();
    expect(text.length).toBe(5 * 1024 * 1024);
    expect(JSON.parse(text)).toHaveLength(1);

    await demo.control('POST', 'faults', { operation: 'getState', neverEnds: 'stream' });
    const endless = await fetch(`${demo.url}/desktop/state`, { headers: { Authorization: `Bearer ${demo.token}` } });
    const reader = /** @type {ReadableStream<Uint8Array>} */ (endless.body).getReader();
    let read = 0;
    while (read < 20 * 1024 * 1024) read += (await reader.read()).value?.length ?? 0;
    await reader.cancel();

    await demo.control('POST', 'faults', { operation: 'getState', neverEnds: 'stall' });
    const stalled = await fetch(`${demo.url}/desktop/state`, {
      headers: { Authorization: `Bearer ${demo.token}` },
      signal: AbortSignal.timeout(500),
    });
    expect(stalled.status).toBe(200);
    await expect(stalled.text()).rejects.toThrow();

    // The server is none the worse, and counted every call.
    expect((await demo.api('GET', '/desktop/state')).status).toBe(200);
    expect((await demo.control('GET', 'calls')).getState).toBe(callsBefore + 4);
    await demo.control('POST', 'reset');
    expect(await demo.control('GET', 'calls')).toEqual({});
  });

  it('refuse an operation name that does not exist', async () => {
    const answer = await request(demo.url, 'POST', '/__control/faults', {
      token: demo.controlSecret,
      body: { operation: 'getStat', status: 500 },
    });
    expect(answer.status).toBe(422);
  });
});

describe('the control interface', () => {
  it('turns away web pages and names other than loopback', async () => {
    /** @type {Record<string, string>[]} */
    const tries = [{ Origin: 'https://starvane.example' }, { Host: `rebound.example:${demo.port}` }];
    for (const headers of tries) {
      headers['Authorization'] = `Bearer ${demo.controlSecret}`;
      expect(await rawPost('/__control/player', headers, '{"gold":1}')).toBe(403);
    }
    expect((await demo.control('GET', 'state')).state.gold).not.toBe(1);
  });

  it('wants the secret of this run, kept in a file only its owner can read, for every request', async () => {
    const file = join(demo.dataDir, 'control-secret');
    expect((await stat(file)).mode & 0o777).toBe(0o600);
    expect((await readFile(file, 'utf8')).trim()).toBe(demo.controlSecret);

    const before = await demo.control('GET', 'releases');
    /** @type {[string, string, Record<string, string>, string | Buffer | undefined][]} */
    const tries = [
      ['GET', '/__control/state', {}, undefined],
      ['POST', '/__control/player', { Authorization: 'Bearer guessed' }, '{"gold":1}'],
      ['POST', '/__control/player', { Authorization: demo.controlSecret }, '{"gold":1}'],
      ['PUT', '/__control/releases/9.0.0/linux-x86_64/evil.deb', {}, Buffer.from('evil')],
      ['PUT', '/__control/releases/9.0.0/linux-x86_64/evil.deb', { Authorization: `Bearer ${demo.controlSecret}x` }, Buffer.from('evil')],
    ];
    for (const [method, path, headers, body] of tries) {
      const res = await fetch(demo.url + path, { method, headers, body });
      expect([method, path, res.status]).toEqual([method, path, 401]);
    }
    expect((await demo.control('GET', 'state')).state.gold).not.toBe(1);
    expect(await demo.control('GET', 'releases')).toEqual(before);
  });

  it('applies a player patch whole or not at all', async () => {
    const before = await demo.control('GET', 'state');
    const bad = await request(demo.url, 'POST', '/__control/player', {
      token: demo.controlSecret,
      body: { gold: 5, stats: { hull: 'full' }, wings: 2 },
    });
    expect(bad.status).toBe(422);
    expect(bad.body.message).toHaveLength(2);
    expect(await demo.control('GET', 'state')).toEqual(before);

    const after = await demo.control('POST', 'player', {
      gold: 5,
      bonds: null,
      status: 'Cryo Detention',
      ship: { cargoMax: null },
      cooldowns: null,
      eligibility: null,
    });
    expect(after.state).toMatchObject({ gold: 5, bonds: null, status: 'Cryo Detention', ship: { cargoMax: null } });
    expect(after.state).not.toHaveProperty('cooldowns');
    expect((await demo.api('GET', '/desktop/destinations')).body.eligibility).toBeNull();
  });
});

describe('npm start', () => {
  it('announces the account and a listening line with the port it really got', async () => {
    const child = spawn('node', ['src/main.js'], {
      env: { ...process.env, PORT: '0', STARVANE_DEMO_DATA: demo.dataDir },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    try {
      const lines = [];
      for await (const line of createInterface({ input: child.stdout })) {
        lines.push(line);
        if (line.startsWith('listening on')) break;
      }
      const out = lines.join('\n');
      expect(out).toContain('pilot@starvane.example');
      expect(out).toContain('DEMO-2026');
      const m = /^listening on (http:\/\/127\.0\.0\.1:(\d+))$/m.exec(out);
      expect(m).not.toBeNull();
      expect(Number(m?.[2])).toBeGreaterThan(0);
      expect((await request(String(m?.[1]), 'GET', '/desktop/state')).status).toBe(401);
      // Where the secret is, never the secret itself; the file opens the control interface.
      const secretFile = join(demo.dataDir, 'control-secret');
      expect(out).toContain(`control secret:  ${secretFile}`);
      const secret = (await readFile(secretFile, 'utf8')).trim();
      expect(out).not.toContain(secret);
      expect((await request(String(m?.[1]), 'GET', '/__control/state', { token: secret })).status).toBe(200);
    } finally {
      child.kill('SIGTERM');
    }
  });
});
