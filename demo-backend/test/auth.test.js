import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { login, request, startDemo } from './harness.js';

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
beforeAll(async () => {
  demo = await startDemo();
});
afterAll(async () => {
  await demo.close();
});

/** Every signed-in operation, with a body it accepts. */
/** @type {[string, string, unknown?][]} */
const SIGNED_IN = [
  ['GET', '/desktop/state'],
  ['GET', '/desktop/destinations'],
  ['GET', '/desktop/shops'],
  ['GET', '/desktop/shop/1'],
  ['POST', '/desktop/shop/1/buy', { itemId: 101, quantity: 1 }],
  ['POST', '/desktop/shop/1/sell', { itemId: 101, quantity: 1 }],
  ['GET', '/desktop/events?page=1'],
  ['POST', '/desktop/events/mark-read', {}],
  ['PUT', '/desktop/alarms', { id: 1, key: 'gas', label: 'Gas', fireAt: 1, endsAtMs: 1, leadMinutes: 0, mode: 'native', createdAt: 1 }],
  ['GET', '/desktop/alarms'],
  ['DELETE', '/desktop/alarms/1'],
  ['POST', '/desktop/depart', { destinationId: 3, speedTier: 1 }],
  ['POST', '/desktop/return', {}],
];

describe('login', () => {
  it('answers a fresh random token for the demo account', async () => {
    const a = await login(demo.url);
    const b = await login(demo.url, ' PILOT@starvane.example ', 'DEMO-2026');
    expect(a).toMatch(/^[\w-]{32,}$/);
    expect(b).not.toBe(a);
  });

  it.each([
    { name: 'wrong code', body: { email: 'pilot@starvane.example', code: 'DEMO-2025' }, status: 403 },
    { name: 'unknown e-mail', body: { email: 'nobody@starvane.example', code: 'DEMO-2026' }, status: 403 },
    { name: 'missing code', body: { email: 'pilot@starvane.example' }, status: 422 },
    { name: 'mistyped members', body: { email: 7, code: null }, status: 422 },
  ])('refuses $name with $status and a message', async ({ body, status }) => {
    const answer = await request(demo.url, 'POST', '/desktop/login', { body });
    expect(answer.status).toBe(status);
    expect(answer.body.message).toBeTruthy();
    expect(answer.body.token).toBeUndefined();
  });
});

describe('authorisation', () => {
  it.each(SIGNED_IN)('%s %s answers 401 without a token and with an unknown one', async (method, path, body = undefined) => {
    for (const token of [undefined, 'not-a-token']) {
      const answer = await request(demo.url, method, path, { body, token });
      expect(answer.status).toBe(401);
      expect(typeof answer.body.message).toBe('string');
    }
  });

  it('answers 401 once a token is revoked, and only for that token', async () => {
    const doomed = await login(demo.url);
    const other = await login(demo.url);
    expect((await request(demo.url, 'GET', '/desktop/state', { token: doomed })).status).toBe(200);
    await demo.control('POST', 'revoke', { token: doomed });
    expect((await request(demo.url, 'GET', '/desktop/state', { token: doomed })).status).toBe(401);
    expect((await request(demo.url, 'GET', '/desktop/state', { token: other })).status).toBe(200);

    await demo.control('POST', 'revoke', {});
    expect((await request(demo.url, 'GET', '/desktop/state', { token: other })).status).toBe(401);
  });

  it('lets the companion in from its own origin', async () => {
    const token = await login(demo.url);
    const answer = await request(demo.url, 'GET', '/desktop/state', { token, headers: { Origin: 'starvane://localhost' } });
    expect(answer.status).toBe(200);
  });
});

describe('replies', () => {
  it('carry a JSON body on every successful operation', async () => {
    const token = await login(demo.url);
    await demo.control('POST', 'player', { location: { type: 'home' } });
    for (const [method, path, body] of SIGNED_IN) {
      // Fly out and arrive, so that the way home is open.
      if (path === '/desktop/return') await demo.control('POST', 'clock', { advanceMs: 480_000 });
      const answer = await request(demo.url, method, path, { body, token });
      expect(answer.status, `${method} ${path}: ${answer.text}`).toBe(200);
      expect(answer.headers.get('content-type')).toMatch(/^application\/json/);
      expect(() => JSON.parse(answer.text)).not.toThrow();
    }
  });

  it('answer unknown paths and wrong methods with a JSON message', async () => {
    const token = await login(demo.url);
    for (const [method, path, status] of [['GET', '/desktop/nothing', 404], ['DELETE', '/desktop/state', 405], ['GET', '/desktop/events?page=0', 422]]) {
      const answer = await request(demo.url, String(method), String(path), { token });
      expect(answer.status).toBe(status);
      expect(answer.body.message).toBeTruthy();
    }
  });
});
