import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { sendRequest } from './http';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installBridge();
});
afterEach(removeBridge);

const ridOf = (cmd: string) =>
  bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args.rid as number);

describe('the request handed to the shell', () => {
  test('carries the normalised URL, sorted lower-case headers, the implied content type and the body bytes', async () => {
    await sendRequest('HTTP://LocalHost:8787/desktop/./state?x=1', {
      method: 'post',
      headers: { 'X-Trace': 'a', Authorization: 'Bearer t' },
      body: 'héllo',
    });
    const [call] = bridge.calls;
    expect(call?.args.clientConfig).toEqual({
      method: 'POST',
      url: 'http://localhost:8787/desktop/state?x=1',
      headers: [
        ['authorization', 'Bearer t'],
        ['content-type', 'text/plain;charset=UTF-8'],
        ['x-trace', 'a'],
      ],
    });
    // The body goes as bytes beside the arguments, never as a list of numbers inside them.
    expect(call?.body).toBeInstanceOf(Uint8Array);
    expect([...(call?.body ?? [])]).toEqual([...new TextEncoder().encode('héllo')]);
  });

  test('keeps the caller’s content type and sends no data for an empty body', async () => {
    await sendRequest('http://127.0.0.1/a', {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: '',
    });
    expect(bridge.requests()[0]).toMatchObject({
      headers: [['content-type', 'application/json']],
      body: null,
    });
  });

  test('passes the client options only when given, and never as part of the request', async () => {
    await sendRequest('http://127.0.0.1/a', { maxRedirections: 0, connectTimeout: 2500 });
    await sendRequest('http://127.0.0.1/b');
    const [first, second] = bridge.calls
      .filter((c) => c.cmd === 'plugin:http|fetch')
      .map((c) => c.args.clientConfig as Record<string, unknown>);
    expect(first).toMatchObject({ maxRedirections: 0, connectTimeout: 2500 });
    expect(Object.keys(second ?? {}).sort()).toEqual(['headers', 'method', 'url']);
  });

  test('a failure of the shell arrives as its bare text', async () => {
    bridge.overrides.set('plugin:http|fetch', () => {
      throw 'url not allowed on the configured scope: http://172.16.0.1/';
    });
    await expect(sendRequest('http://172.16.0.1/')).rejects.toBe(
      'url not allowed on the configured scope: http://172.16.0.1/',
    );
  });
});

describe('the response', () => {
  test('streams a body delivered in three pieces with four reads', async () => {
    bridge.reply = () => ({ status: 200, chunks: ['{"a":', '1,"b":', '[2]}'] });
    const response = await sendRequest('http://127.0.0.1/x');
    expect(await response.json()).toEqual({ a: 1, b: [2] });
    expect(bridge.commands().filter((c) => c === 'plugin:http|fetch_read_body')).toHaveLength(4);
  });

  test('reads nothing until asked, and an empty piece does not stall the reader', async () => {
    bridge.reply = () => ({ status: 200, chunks: ['a', '', 'b'] });
    const response = await sendRequest('http://127.0.0.1/x');
    await Promise.resolve();
    expect(bridge.commands()).not.toContain('plugin:http|fetch_read_body');
    expect(await response.text()).toBe('ab');
  });

  test.each([101, 103, 204, 205, 304])('status %i has no body and is never read', async (status) => {
    bridge.reply = () => ({ status, chunks: ['ignored'] });
    const response = await sendRequest('http://127.0.0.1/x');
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
    expect(bridge.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  test('reports the native final URL, status text and headers, also on clones', async () => {
    bridge.reply = () => ({
      status: 404,
      statusText: 'Not Found',
      url: 'http://127.0.0.1/after-redirect',
      headers: [
        ['set-cookie', 'sid=1'],
        ['content-type', 'application/json'],
      ],
      chunks: ['{}'],
    });
    const response = await sendRequest('http://127.0.0.1/before');
    for (const seen of [response, response.clone()]) {
      expect(seen).toMatchObject({ status: 404, ok: false, statusText: 'Not Found' });
      expect(seen.url).toBe('http://127.0.0.1/after-redirect');
      expect(seen.headers.get('set-cookie')).toBe('sid=1');
      expect(seen.headers.get('content-type')).toBe('application/json');
    }
  });

  test('bytes that come with the end marker are the body’s last', async () => {
    bridge.overrides.set('plugin:http|fetch_read_body', () => Uint8Array.of(104, 105, 1));
    const response = await sendRequest('http://127.0.0.1/x');
    expect(await response.text()).toBe('hi');
  });

  test('a failed read fails the body with the shell’s text and gives the response back', async () => {
    let reads = 0;
    bridge.overrides.set('plugin:http|fetch_read_body', () => {
      reads += 1;
      if (reads === 1) return Uint8Array.of(104, 105, 0);
      throw 'connection reset';
    });
    const response = await sendRequest('http://127.0.0.1/x');
    const reader = response.body!.getReader();
    expect((await reader.read()).value).toEqual(Uint8Array.of(104, 105));
    await expect(reader.read()).rejects.toBe('connection reset');
    expect(ridOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  test('cancelling the body gives the response back to the shell', async () => {
    bridge.reply = () => ({ status: 200, chunks: ['a', 'b'] });
    const response = await sendRequest('http://127.0.0.1/x');
    await response.body?.cancel();
    expect(ridOf('plugin:http|fetch_cancel_body')).toEqual([2]);
  });
});

describe('a body the shell streams', () => {
  beforeEach(() => bridge.streamBodies());

  test('is read from one stream opened at the first read, with no body calls', async () => {
    bridge.reply = () => ({ status: 200, chunks: ['{"a":', '1}'] });
    const response = await sendRequest('http://127.0.0.1/x');
    await Promise.resolve();
    expect(bridge.opened).toEqual([]);
    expect(await response.json()).toEqual({ a: 1 });
    expect(bridge.opened).toEqual([2]);
    expect(bridge.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  test('where the shell says calls are faster, the body is read by calls and no stream opens', async () => {
    bridge.streamsBodies = false;
    bridge.reply = () => ({ status: 200, chunks: ['{"a":', '1}'] });
    const response = await sendRequest('http://127.0.0.1/x');
    expect(await response.json()).toEqual({ a: 1 });
    expect(bridge.opened).toEqual([]);
    expect(bridge.commands()).toContain('plugin:http|fetch_read_body');
  });

  test('a stream that cannot open fails the body with the shell’s text', async () => {
    bridge.openBody = () => Promise.reject('Forbidden');
    const response = await sendRequest('http://127.0.0.1/x');
    await expect(response.body!.getReader().read()).rejects.toBe('Forbidden');
    expect(ridOf('plugin:http|fetch_cancel_body')).toEqual([2]);
  });

  test('an abort while reading cancels the stream and fails the body', async () => {
    const controller = new AbortController();
    bridge.reply = () => ({ status: 200, chunks: ['a', 'b', 'c'] });
    const response = await sendRequest('http://127.0.0.1/x', { signal: controller.signal });
    const reader = response.body!.getReader();
    expect((await reader.read()).value).toEqual(new TextEncoder().encode('a'));
    controller.abort();
    await expect(reader.read()).rejects.toBe('Request cancelled');
    expect(bridge.cancelledStreams).toEqual([2]);
  });
});

describe('aborting', () => {
  test('a signal that has already fired sends nothing', async () => {
    await expect(sendRequest('http://127.0.0.1/x', { signal: AbortSignal.abort() })).rejects.toBe(
      'Request cancelled',
    );
    expect(bridge.calls).toEqual([]);
  });

  test('a signal fired while the request is prepared cancels it before sending', async () => {
    const controller = new AbortController();
    bridge.overrides.set('plugin:http|fetch', () => {
      controller.abort();
      return 7;
    });
    await expect(sendRequest('http://127.0.0.1/x', { signal: controller.signal })).rejects.toBe(
      'Request cancelled',
    );
    expect(ridOf('plugin:http|fetch_cancel')).toEqual([7]);
    expect(bridge.commands()).not.toContain('plugin:http|fetch_send');
  });

  test('a signal fired while waiting for the head cancels the request in the shell', async () => {
    const controller = new AbortController();
    bridge.overrides.set('plugin:http|fetch_send', () => {
      controller.abort();
      throw 'Request canceled';
    });
    await expect(sendRequest('http://127.0.0.1/x', { signal: controller.signal })).rejects.toBe(
      'Request canceled',
    );
    expect(ridOf('plugin:http|fetch_cancel')).toEqual([1]);
  });

  test('a signal fired while reading fails the body and drops the response', async () => {
    const controller = new AbortController();
    bridge.reply = () => ({ status: 200, chunks: ['a', 'b', 'c'] });
    const response = await sendRequest('http://127.0.0.1/x', { signal: controller.signal });
    const reader = response.body!.getReader();
    await reader.read();
    controller.abort();
    await expect(reader.read()).rejects.toBe('Request cancelled');
    expect(ridOf('plugin:http|fetch_cancel_body')).toEqual([2]);
    expect(bridge.commands()).not.toContain('plugin:http|fetch_cancel');
  });

  test('a signal fired after the body is complete does nothing', async () => {
    const controller = new AbortController();
    bridge.reply = () => ({ status: 200, chunks: ['done'] });
    const response = await sendRequest('http://127.0.0.1/x', { signal: controller.signal });
    expect(await response.text()).toBe('done');
    controller.abort();
    expect(bridge.commands()).not.toContain('plugin:http|fetch_cancel_body');
    expect(bridge.commands()).not.toContain('plugin:http|fetch_cancel');
  });
});
