import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import {
  BODY_CAPS,
  BackendClient,
  REPLY_TOO_LARGE,
  REQUEST_TIMED_OUT,
  REQUEST_TIMEOUT_MS,
} from './backendClient';
import { messageOf } from './failure';
import type { Alarm } from './records';
import { TokenStore } from './tokenStore';

const BASE = 'https://api.starvane.test';
let bridge: FakeBridge;
let client: BackendClient;

beforeEach(() => {
  bridge = installBridge();
  bridge.secrets.set('deviceToken', 'tok-123');
  client = new BackendClient(new TokenStore(), BASE);
});
afterEach(() => {
  removeBridge();
  localStorage.clear();
});

const alarm: Alarm = {
  id: 42,
  key: 'gas',
  label: 'Gas ready',
  fireAt: 1700000000000,
  endsAtMs: 1700000060000,
  leadMinutes: 1,
  mode: 'native',
  createdAt: 1699999990000,
  extra: { kept: true },
};

describe('requests', () => {
  const AUTH = ['authorization', 'Bearer tok-123'];
  const JSON_TYPE = ['content-type', 'application/json'];

  test.each([
    ['getState', (c: BackendClient) => c.getState(), 'GET', '/desktop/state', null],
    ['getDestinations', (c: BackendClient) => c.getDestinations(), 'GET', '/desktop/destinations', null],
    ['depart', (c: BackendClient) => c.depart(3), 'POST', '/desktop/depart', '{"destinationId":3,"speedTier":1}'],
    ['depart at tier 4', (c: BackendClient) => c.depart('d-9', 4), 'POST', '/desktop/depart', '{"destinationId":"d-9","speedTier":4}'],
    ['returnHome', (c: BackendClient) => c.returnHome(), 'POST', '/desktop/return', '{}'],
    ['getShops', (c: BackendClient) => c.getShops(), 'GET', '/desktop/shops', null],
    ['getShop', (c: BackendClient) => c.getShop('a/b'), 'GET', '/desktop/shop/a/b', null],
    ['buyItem', (c: BackendClient) => c.buyItem(7, 12), 'POST', '/desktop/shop/7/buy', '{"itemId":12,"quantity":1}'],
    ['sellItem', (c: BackendClient) => c.sellItem(7, 'x', 5), 'POST', '/desktop/shop/7/sell', '{"itemId":"x","quantity":5}'],
    ['getEvents', (c: BackendClient) => c.getEvents(), 'GET', '/desktop/events?page=1', null],
    ['getEvents page 2', (c: BackendClient) => c.getEvents(2), 'GET', '/desktop/events?page=2', null],
    ['markEventsRead', (c: BackendClient) => c.markEventsRead(), 'POST', '/desktop/events/mark-read', '{}'],
    ['getAlarms', (c: BackendClient) => c.getAlarms(), 'GET', '/desktop/alarms', null],
    ['putAlarm', (c: BackendClient) => c.putAlarm(alarm), 'PUT', '/desktop/alarms', JSON.stringify(alarm)],
    ['deleteAlarm', (c: BackendClient) => c.deleteAlarm(42), 'DELETE', '/desktop/alarms/42', null],
  ])('%s', async (_name, call, method, path, body) => {
    await call(client);
    const [request] = bridge.requests();
    expect(request).toMatchObject({ method, url: BASE + path, body });
    expect(request?.headers).toEqual(body === null ? [AUTH] : [AUTH, JSON_TYPE]);
  });

  test('the whole alarm goes back with its members in order, unknown ones included', async () => {
    await client.putAlarm(alarm);
    expect(bridge.requests()[0]?.body).toBe(
      '{"id":42,"key":"gas","label":"Gas ready","fireAt":1700000000000,"endsAtMs":1700000060000,' +
        '"leadMinutes":1,"mode":"native","createdAt":1699999990000,"extra":{"kept":true}}',
    );
  });

  test.each([
    ['absent', undefined],
    ['empty', ''],
  ])('with the token %s nothing is sent and the operation fails "Not logged in"', async (_, token) => {
    if (token === undefined) bridge.secrets.clear();
    else bridge.secrets.set('deviceToken', token);
    await expect(client.getState()).rejects.toThrow(/^Not logged in$/);
    expect(bridge.requests()).toEqual([]);
  });

  test('login sends the texts as passed, without a bearer header, and stores the token', async () => {
    bridge.secrets.clear();
    bridge.reply = () => ({ status: 200, chunks: ['{"token":"fresh"}'] });
    expect(await client.login(' a@b.c', 'abc ')).toEqual({ token: 'fresh' });
    const [request] = bridge.requests();
    expect(request).toMatchObject({
      method: 'POST',
      url: `${BASE}/desktop/login`,
      headers: [['content-type', 'application/json']],
      body: '{"email":" a@b.c","code":"abc "}',
    });
    expect(bridge.secrets.get('deviceToken')).toBe('fresh');
  });

  test('a login reply without a token fails and stores nothing', async () => {
    bridge.secrets.clear();
    bridge.reply = () => ({ status: 200, chunks: ['{}'] });
    await expect(client.login('a@b.c', 'x')).rejects.toThrow(/no device token/);
    expect(bridge.secrets.size).toBe(0);
  });
});

describe('replies', () => {
  test.each([
    [500, '', 'Request failed (500)'],
    [503, '<html>busy</html>', 'Request failed (503)'],
    [422, '{"message":["email must be an email","code too short"]}', 'email must be an email, code too short'],
    [400, '{"message":[]}', ''],
    [403, '{"message":"Not your ship"}', 'Not your ship'],
    [404, '{"message":0}', 'Request failed (404)'],
    [409, '{"message":null}', 'Request failed (409)'],
    [409, '[1,2]', 'Request failed (409)'],
    [418, '{"message":42}', '42'],
  ])('status %i with body %s fails with "%s"', async (status, body, message) => {
    bridge.reply = () => ({ status, chunks: body ? [body] : [] });
    const failure = await client.getState().catch((reason: unknown) => reason);
    expect(messageOf(failure)).toBe(message);
    expect(bridge.secrets.get('deviceToken')).toBe('tok-123');
  });

  test('a 401 drops the token without reading the body', async () => {
    localStorage.setItem('starvane.deviceToken', 'old');
    bridge.reply = () => ({ status: 401, chunks: ['{"message":"bad token"}'] });
    await expect(client.getState()).rejects.toThrow(/^Session expired — please log in again$/);
    expect(bridge.secrets.has('deviceToken')).toBe(false);
    expect(localStorage.getItem('starvane.deviceToken')).toBeNull();
    expect(bridge.commands()).not.toContain('plugin:http|fetch_read_body');
    expect(bridge.commands()).toContain('plugin:http|fetch_cancel_body');
    await expect(client.getState()).rejects.toThrow(/^Not logged in$/);
  });

  test('a 401 to a login also reads as an expired session', async () => {
    bridge.reply = () => ({ status: 401, chunks: [] });
    await expect(client.login('a@b.c', 'x')).rejects.toThrow(/Session expired/);
    expect(bridge.secrets.size).toBe(0);
  });

  test('a success without JSON fails with the JSON reader’s text', async () => {
    bridge.reply = () => ({ status: 204 });
    const failure = await client.deleteAlarm(1).catch((reason: unknown) => reason);
    expect(failure).toBeInstanceOf(SyntaxError);
    expect(messageOf(failure)).toBeTruthy();
  });

  test('a success hands on the parsed reply as it came', async () => {
    bridge.reply = () => ({ status: 200, chunks: ['[{"id":"a","name":"Dock","extra":1}]'] });
    expect(await client.getShops()).toEqual([{ id: 'a', name: 'Dock', extra: 1 }]);
  });

  test('a transport failure passes on the shell’s bare text, which has no message', async () => {
    bridge.overrides.set('plugin:http|fetch_send', () => {
      throw 'Connection refused';
    });
    const failure = await client.getState().catch((reason: unknown) => reason);
    expect(failure).toBe('Connection refused');
    expect(messageOf(failure)).toBeUndefined();
  });
});

describe('a backend that misbehaves', () => {
  const PIECE = 64 * 1024;
  const filler = new Uint8Array(PIECE + 1).fill(0x20);
  filler[PIECE] = 0; // more follows, forever

  /** A body that never ends; counts how often the page asked for more. */
  function endlessBody(): { reads: () => number } {
    let reads = 0;
    bridge.overrides.set('plugin:http|fetch_read_body', () => {
      reads += 1;
      return filler;
    });
    return { reads: () => reads };
  }

  test.each([
    ['a record', (c: BackendClient) => c.getState(), BODY_CAPS.record],
    ['an action reply', (c: BackendClient) => c.depart(3), BODY_CAPS.action],
  ])('an endless body for %s is read up to its cap, then dropped', async (_name, call, cap) => {
    const body = endlessBody();
    const failure = await call(client).catch((reason: unknown) => reason);
    expect(messageOf(failure)).toBe(REPLY_TOO_LARGE);
    expect(body.reads()).toBe(Math.floor(cap / PIECE) + 1);
    expect(bridge.commands()).toContain('plugin:http|fetch_cancel_body');
  });

  test('a body that declares more than the cap is not read at all', async () => {
    const body = endlessBody();
    bridge.reply = () => ({ status: 200, headers: [['content-length', String(50 * 1024 * 1024)]] });
    await expect(client.getState()).rejects.toThrow(REPLY_TOO_LARGE);
    expect(body.reads()).toBe(0);
    expect(bridge.commands()).toContain('plugin:http|fetch_cancel_body');
  });

  test('a record just under the cap, in pieces that split characters, still arrives whole', async () => {
    const text = `"${'é'.repeat((BODY_CAPS.record - 2) / 2)}"`;
    const bytes = new TextEncoder().encode(text);
    const pieces = [bytes.subarray(0, 1001), bytes.subarray(1001)];
    bridge.reply = () => ({ status: 200, chunks: pieces });
    expect(await client.getState()).toBe(JSON.parse(text));
  });

  test('an endless failure body gives the status alone', async () => {
    bridge.reply = () => ({ status: 502 });
    endlessBody();
    await expect(client.getState()).rejects.toThrow(/^Request failed \(502\)$/);
  });

  describe('a request that takes too long', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    test.each([
      ['no answer comes', 'plugin:http|fetch_send', 'plugin:http|fetch_cancel'],
      ['the body stops coming', 'plugin:http|fetch_read_body', 'plugin:http|fetch_cancel_body'],
    ])('fails like a lost connection when %s, and gives its handle back', async (_name, stalls, cancel) => {
      bridge.overrides.set(stalls, () => new Promise(() => undefined));
      const failure = client.getState().catch((reason: unknown) => reason);
      await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
      expect(bridge.commands()).not.toContain(cancel);
      await vi.advanceTimersByTimeAsync(1);
      expect(await failure).toBe(REQUEST_TIMED_OUT);
      expect(messageOf(await failure)).toBeUndefined();
      expect(bridge.commands()).toContain(cancel);
    });
  });
});
