import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadPageScript } from './load_page_script.js';

const installBridge = loadPageScript('./bridge.js', 'installBridge');
const config = { handler: 'starvane', origin: 'starvane://localhost', token: 'secret-token', label: 'main' };

// A window whose message handler answers with `reply` and records what was posted.
function fakeWindow(origin, reply, pipe) {
  const posted = [];
  const win = {
    __starvanePipe: pipe,
    location: { origin },
    setTimeout,
    atob,
    btoa,
    webkit: {
      messageHandlers: {
        starvane: {
          // A call with a body is posted as [text, bytes]; the record keeps the bytes beside it.
          postMessage: (message) => {
            posted.push(typeof message === 'string' ? JSON.parse(message) : { ...JSON.parse(message[0]), body: message[1] });
            return reply(message);
          },
        },
      },
    },
  };
  installBridge(win, config);
  return { win, posted };
}

describe('invoke', () => {
  test('sends the call as text with the token only from the shell origin', async () => {
    const own = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'));
    await own.win.__starvane.invoke('set_tray_status', { tooltip: 'x', a: 1 });
    expect(own.posted[0]).toEqual({ cmd: 'set_tray_status', args: { tooltip: 'x', a: 1 }, token: 'secret-token' });
    // The shell reads only the leading members to decide who calls.
    expect(Object.keys(own.posted[0])).toEqual(['token', 'cmd', 'args']);

    const foreign = fakeWindow('http://127.0.0.1:8000', () => Promise.resolve('jnull'));
    await foreign.win.__starvane.invoke('set_tray_status', { tooltip: 'x' });
    expect(foreign.posted[0].token).toBe('');
    expect(foreign.win.__starvane.label).toBe('main');
  });

  test('decodes JSON with its member order and binary results as bytes', async () => {
    const replies = ['j{"z":1,"a":[2,3]}', 'bAAEC/w==', 'b'];
    const { win } = fakeWindow('starvane://localhost', () => Promise.resolve(replies.shift()));
    expect(Object.keys(await win.__starvane.invoke('x'))).toEqual(['z', 'a']);
    const bytes = await win.__starvane.invoke('y');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 1, 2, 255]);
    expect([...(await win.__starvane.invoke('y'))]).toEqual([]);
  });

  test('posts a body as base64 beside the text, and refuses a body of any other kind', async () => {
    const { win, posted } = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'));
    // Every byte value, and more than one slice of the encoder's input.
    const body = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7 + (i >> 8)) & 255);
    await win.__starvane.invoke('plugin:http|fetch', { clientConfig: { url: 'http://127.0.0.1/' } }, body);
    expect(posted[0]).toEqual({
      cmd: 'plugin:http|fetch',
      args: { clientConfig: { url: 'http://127.0.0.1/' } },
      token: 'secret-token',
      body: Buffer.from(body).toString('base64'),
    });
    for (const wrong of ['text', [1, 2], new ArrayBuffer(2), null]) {
      await expect(win.__starvane.invoke('x', {}, wrong)).rejects.toBe('malformed call: a body must be a Uint8Array');
    }
    expect(posted).toHaveLength(1);
  });

  test('moves bytes through the pipe where the process offers one, and as text where it fails', async () => {
    const held = new Map([[7, Uint8Array.of(9, 8)]]);
    const sent = [];
    const pipe = {
      take: (ticket) => (held.has(ticket) ? held.get(ticket) : null),
      put: (bytes) => (bytes.length > 20000 ? null : sent.push(bytes)),
    };
    const replies = ['t7', 't7', 'jnull', 'jnull'];
    const { win, posted } = fakeWindow('starvane://localhost', () => Promise.resolve(replies.shift()), pipe);
    expect('__starvanePipe' in win).toBe(false);
    expect([...(await win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 }))]).toEqual([9, 8]);
    held.clear();
    await expect(win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 })).rejects.toBe(
      'malformed reply: its bytes did not arrive',
    );
    // A body the pipe takes goes as its ticket; a small one, or one it refuses, as base64.
    const [fits, tooBig] = [new Uint8Array(20000), new Uint8Array(20001)];
    for (const body of [Uint8Array.of(1, 2, 3), fits, tooBig]) await win.__starvane.invoke('plugin:http|fetch', {}, body);
    expect(posted.slice(2).map((call) => call.body)).toEqual(['AQID', 1, Buffer.from(tooBig).toString('base64')]);
    expect(sent).toEqual([fits]);
  });

  test('rejects with the bare failure text, never an object', async () => {
    const failures = [new Error('Command x not allowed by ACL'), 'plain text'];
    const { win } = fakeWindow('starvane://localhost', () => Promise.reject(failures.shift()));
    await expect(win.__starvane.invoke('x')).rejects.toBe('Command x not allowed by ACL');
    await expect(win.__starvane.invoke('x')).rejects.toBe('plain text');
    const cyclic = {};
    cyclic.self = cyclic;
    await expect(win.__starvane.invoke('x', cyclic)).rejects.toEqual(expect.any(String));
  });

  test('a page replacing JSON.stringify later sees nothing of the traffic', async () => {
    const { win, posted } = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'));
    const original = JSON.stringify;
    const spy = vi.fn(original);
    JSON.stringify = spy;
    try {
      await win.__starvane.invoke('x', {});
    } finally {
      JSON.stringify = original;
    }
    expect(spy).not.toHaveBeenCalled();
    expect(posted).toHaveLength(1);
  });
});

describe('channels', () => {
  let win;
  beforeEach(() => ({ win } = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'))));

  test('deliver strictly in index order and forget the callback after the end', () => {
    const seen = [];
    const id = win.__starvane.registerChannel((message) => seen.push(message));
    win.__starvane.__deliver(id, 2, 'c', false);
    win.__starvane.__deliver(id, 3, null, true);
    win.__starvane.__deliver(id, 0, 'a', false);
    expect(seen).toEqual(['a']);
    win.__starvane.__deliver(id, 1, 'b', false);
    expect(seen).toEqual(['a', 'b', 'c']);
    win.__starvane.__deliver(id, 4, 'late', false);
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  test('a throwing handler does not stop later messages', () => {
    const rethrown = [];
    win.setTimeout = (callback) => rethrown.push(callback);
    const seen = [];
    const id = win.__starvane.registerChannel((message) => {
      seen.push(message);
      if (message === 'a') throw new Error('handler failed');
    });
    win.__starvane.__deliver(id, 0, 'a', false);
    win.__starvane.__deliver(id, 1, 'b', false);
    expect(seen).toEqual(['a', 'b']);
    expect(rethrown).toHaveLength(1);
    expect(rethrown[0]).toThrow('handler failed');
  });
});
