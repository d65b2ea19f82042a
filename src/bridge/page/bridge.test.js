import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadPageScript } from './load_page_script.js';

const installBridge = loadPageScript('./bridge.js', 'installBridge');
const config = { handler: 'starvane', origin: 'starvane://localhost', token: 'secret-token', label: 'main' };

// A window whose message handler answers with `reply` and records what was posted.
function fakeWindow(origin, reply) {
  const posted = [];
  const win = {
    location: { origin },
    setTimeout,
    atob,
    webkit: { messageHandlers: { starvane: { postMessage: (text) => (posted.push(JSON.parse(text)), reply(text)) } } },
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
    const replies = ['j{"z":1,"a":[2,3]}', 'bAAEC/w=='];
    const { win } = fakeWindow('starvane://localhost', () => Promise.resolve(replies.shift()));
    expect(Object.keys(await win.__starvane.invoke('x'))).toEqual(['z', 'a']);
    const bytes = await win.__starvane.invoke('y');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 1, 2, 255]);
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
