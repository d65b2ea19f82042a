import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadPageScript } from './load_page_script.js';

const installBridge = loadPageScript('./bridge.js', 'installBridge');
const config = { handler: 'starvane', origin: 'starvane://localhost', token: 'secret-token', label: 'main', bytePath: '/__bridge/', inlineBytesBelow: 16384 };

// A call text as the shell reads it: the envelope, then the body part after a line break.
const readCall = (text) => {
  const cut = text.indexOf('\n');
  const call = JSON.parse(cut < 0 ? text : text.slice(0, cut));
  return cut < 0 ? call : { ...call, body: text.slice(cut + 1) };
};

// The shell's byte path on the page's own origin, as far as the bridge uses it.
function fakeBytePath() {
  const held = new Map();
  const put = [];
  let nextTicket = 1;
  const fetch = async (url, init = {}) => {
    const path = new URL(url).pathname;
    const answer = (status, body) => new Response(body, { status });
    if (!path.startsWith('/__bridge/secret-token/')) return answer(403, 'Forbidden');
    const rest = path.slice('/__bridge/secret-token/'.length);
    if (rest === 'bytes' && init.method === 'POST') {
      const bytes = new Uint8Array(await new Response(init.body).arrayBuffer());
      if (bytes.length > 30000) return answer(413, 'request body exceeds 16 MiB');
      put.push(bytes);
      const ticket = nextTicket++;
      held.set(`in/${ticket}`, bytes);
      return answer(200, String(ticket));
    }
    const taken = held.get(rest);
    held.delete(rest);
    return taken ? answer(200, taken) : answer(404, 'Not Found');
  };
  return { fetch, held, put };
}

// A WebKit window whose message handler answers with `reply` and records what was posted.
function fakeWindow(origin, reply, fetch, extra = {}) {
  const posted = [];
  const win = {
    ...extra,
    location: { origin },
    setTimeout,
    atob,
    btoa,
    fetch,
    webkit: {
      messageHandlers: {
        starvane: {
          postMessage: (message) => {
            posted.push(readCall(message));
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
    expect(own.posted[0]).toEqual({ cmd: 'set_tray_status', args: { tooltip: 'x', a: 1 }, token: 'secret-token', id: 1 });
    // The shell reads only the leading members to decide who calls and where the answer goes.
    expect(Object.keys(own.posted[0])).toEqual(['token', 'cmd', 'id', 'args']);

    const foreign = fakeWindow('http://127.0.0.1:8000', () => Promise.resolve('jnull'));
    await foreign.win.__starvane.invoke('set_tray_status', { tooltip: 'x' });
    expect(foreign.posted[0].token).toBe('');
    expect(foreign.win.__starvane.label).toBe('main');
  });

  test('decodes JSON with its member order, binary results as bytes, and failures as text', async () => {
    const replies = ['j{"z":1,"a":[2,3]}', 'bAAEC/w==', 'b', 'eCommand x not allowed by ACL', 'q?', 42];
    const { win } = fakeWindow('starvane://localhost', () => Promise.resolve(replies.shift()));
    expect(Object.keys(await win.__starvane.invoke('x'))).toEqual(['z', 'a']);
    const bytes = await win.__starvane.invoke('y');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 1, 2, 255]);
    expect([...(await win.__starvane.invoke('y'))]).toEqual([]);
    await expect(win.__starvane.invoke('x')).rejects.toBe('Command x not allowed by ACL');
    await expect(win.__starvane.invoke('x')).rejects.toBe('malformed reply');
    await expect(win.__starvane.invoke('x')).rejects.toBe('malformed reply');
  });

  test('a small body goes as base64 after the envelope, and a body of any other kind is refused', async () => {
    const path = fakeBytePath();
    const { win, posted } = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'), path.fetch);
    // Every byte value, and more than one slice of the encoder's input, below the threshold.
    const body = Uint8Array.from({ length: 16383 }, (_, i) => (i * 7 + (i >> 8)) & 255);
    await win.__starvane.invoke('plugin:http|fetch', { clientConfig: { url: 'http://127.0.0.1/' } }, body);
    expect(posted[0]).toEqual({
      cmd: 'plugin:http|fetch',
      args: { clientConfig: { url: 'http://127.0.0.1/' } },
      token: 'secret-token',
      id: 1,
      body: 'b' + Buffer.from(body).toString('base64'),
    });
    expect(path.put).toEqual([]);
    for (const wrong of ['text', [1, 2], new ArrayBuffer(2), null]) {
      await expect(win.__starvane.invoke('x', {}, wrong)).rejects.toBe('malformed call: a body must be a Uint8Array');
    }
    expect(posted).toHaveLength(1);
  });

  test('larger bytes take the byte path both ways, under tickets', async () => {
    const path = fakeBytePath();
    path.held.set('bytes/7', Uint8Array.of(9, 8));
    const replies = ['t7', 't7', 'jnull'];
    const { win, posted } = fakeWindow('starvane://localhost', () => Promise.resolve(replies.shift()), path.fetch);
    expect([...(await win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 }))]).toEqual([9, 8]);
    // A ticket is good for one read.
    await expect(win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 })).rejects.toBe(
      'malformed reply: its bytes did not arrive',
    );
    const body = new Uint8Array(16384).fill(5);
    await win.__starvane.invoke('plugin:http|fetch', {}, body);
    expect(posted[2].body).toBe('t1');
    expect(path.put).toEqual([body]);
    // The shell's refusal of the bytes is the call's failure, and no call is posted.
    await expect(win.__starvane.invoke('plugin:http|fetch', {}, new Uint8Array(30001))).rejects.toBe(
      'request body exceeds 16 MiB',
    );
    expect(posted).toHaveLength(3);
  });

  test('a page of another origin gets no byte path: its bytes go as text and no body opens', async () => {
    const path = fakeBytePath();
    const { win, posted } = fakeWindow('http://127.0.0.1:8000', () => Promise.resolve('t1'), path.fetch);
    await expect(win.__starvane.invoke('x', {}, new Uint8Array(20000))).rejects.toBe(
      'malformed reply: its bytes did not arrive',
    );
    expect(posted[0].body.startsWith('b')).toBe(true);
    expect(path.put).toEqual([]);
    expect(win.__starvane.openBody).toBeNull();
  });

  test('with the extension\'s pipe, bytes ride it both ways; a ticket not in it is fetched from the byte path', async () => {
    // The extension's end as the page sees it: files held by ticket, taken once.
    const held = new Map([[3, Uint8Array.of(4, 5, 6)]]);
    const sent = [];
    const pipe = {
      take: (ticket) => {
        const bytes = held.get(ticket) ?? null;
        held.delete(ticket);
        return bytes;
      },
      put: (bytes) => (bytes.length === 20001 ? null : sent.push(bytes) + 40),
    };
    const path = fakeBytePath();
    path.held.set('bytes/4', Uint8Array.of(7));
    const replies = ['t3', 't4', 't3', 'jnull', 'jnull', 'jnull'];
    const { win, posted } = fakeWindow('starvane://localhost', () => Promise.resolve(replies.shift()), path.fetch, {
      __starvanePipe: pipe,
    });
    expect('__starvanePipe' in win).toBe(false);
    expect(win.__starvane.streamsBodies).toBe(false);
    expect([...(await win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 }))]).toEqual([4, 5, 6]);
    expect([...(await win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 }))]).toEqual([7]);
    await expect(win.__starvane.invoke('plugin:http|fetch_read_body', { rid: 1 })).rejects.toBe(
      'malformed reply: its bytes did not arrive',
    );
    const body = new Uint8Array(16384).fill(5);
    await win.__starvane.invoke('plugin:http|fetch', {}, body);
    expect(posted[3].body).toBe('t41');
    expect(sent).toEqual([body]);
    // A file that could not be made: the bytes go as text, never to the byte path, whose tickets
    // the extension's could meet.
    const unpiped = new Uint8Array(20001).fill(1);
    await win.__starvane.invoke('plugin:http|fetch', {}, unpiped);
    expect(posted[4].body).toBe('b' + Buffer.from(unpiped).toString('base64'));
    await win.__starvane.invoke('plugin:http|fetch', {}, new Uint8Array(100));
    expect(posted[5].body.startsWith('b')).toBe(true);
    expect(path.put).toEqual([]);
  });

  test('a page of another origin never gets the pipe, and cannot reach it', async () => {
    const pipe = { take: vi.fn(() => Uint8Array.of(1)), put: vi.fn(() => 1) };
    const { win, posted } = fakeWindow('http://127.0.0.1:8000', () => Promise.resolve('t1'), fakeBytePath().fetch, {
      __starvanePipe: pipe,
    });
    expect('__starvanePipe' in win).toBe(false);
    await expect(win.__starvane.invoke('x', {}, new Uint8Array(20000))).rejects.toBe(
      'malformed reply: its bytes did not arrive',
    );
    expect(posted[0].body.startsWith('b')).toBe(true);
    expect(pipe.take).not.toHaveBeenCalled();
    expect(pipe.put).not.toHaveBeenCalled();
  });

  test('a response body comes in whole pieces, the next asked for only when the reader wants it', async () => {
    const path = fakeBytePath();
    path.held.set('body/4/1', Uint8Array.of(1, 2, 3));
    path.held.set('body/4/2', Uint8Array.of(4));
    const asked = [];
    const fetch = async (url, init) => {
      const piece = new URL(url).pathname.split('/body/')[1];
      asked.push(piece);
      return piece === '4/3' ? new Response(null, { status: 204 }) : path.fetch(url, init);
    };
    const { win } = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'), fetch);
    expect(win.__starvane.streamsBodies).toBe(true);
    const reader = (await win.__starvane.openBody(4)).getReader();
    // Opened: the first piece is there, and nothing more was asked for.
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(asked).toEqual(['4/1']);
    expect([...(await reader.read()).value]).toEqual([1, 2, 3]);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(asked).toEqual(['4/1']);
    expect([...(await reader.read()).value]).toEqual([4]);
    expect((await reader.read()).done).toBe(true);
    expect(asked).toEqual(['4/1', '4/2', '4/3']);
    // Each address answers once: the body cannot be opened again.
    await expect(win.__starvane.openBody(4)).rejects.toBe('Not Found');
  });

  test('a piece the shell cannot give fails the stream with its text', async () => {
    const path = fakeBytePath();
    path.held.set('body/5/1', Uint8Array.of(1));
    const fetch = async (url, init) =>
      url.endsWith('/body/5/2') ? new Response('connection reset', { status: 502 }) : path.fetch(url, init);
    const { win } = fakeWindow('starvane://localhost', () => Promise.resolve('jnull'), fetch);
    const reader = (await win.__starvane.openBody(5)).getReader();
    expect([...(await reader.read()).value]).toEqual([1]);
    await expect(reader.read()).rejects.toBe('connection reset');
  });

  test('rejects with the bare failure text, never an object', async () => {
    const failures = [new Error('out of memory'), 'plain text'];
    const { win } = fakeWindow('starvane://localhost', () => Promise.reject(failures.shift()));
    await expect(win.__starvane.invoke('x')).rejects.toBe('out of memory');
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

describe('the WebView2 carrier', () => {
  // chrome.webview as WebView2 gives it to a page: postMessage returns nothing, and the shell's
  // answers arrive as message events.
  function webviewWindow() {
    const posted = [];
    const listeners = [];
    const win = {
      location: { origin: 'starvane://localhost' },
      setTimeout,
      atob,
      btoa,
      chrome: {
        webview: {
          postMessage: (text) => {
            posted.push(readCall(text));
          },
          addEventListener: (type, listener) => {
            if (type === 'message') listeners.push(listener);
          },
        },
      },
    };
    installBridge(win, config);
    const answer = (data) => listeners.forEach((listener) => listener({ data }));
    return { win, posted, answer };
  }

  test('matches replies to calls by id, in whatever order they come', async () => {
    const { win, posted, answer } = webviewWindow();
    const first = win.__starvane.invoke('a', { n: 1 });
    const second = win.__starvane.invoke('b', { n: 2 });
    await Promise.resolve();
    expect(posted.map((call) => [call.id, call.cmd])).toEqual([
      [1, 'a'],
      [2, 'b'],
    ]);
    // Strangers, and messages that are not replies, change nothing.
    answer('9:jnull');
    answer({ not: 'text' });
    answer('junk');
    answer('2:j"second"');
    answer('1:eCommand a not allowed by ACL');
    await expect(second).resolves.toBe('second');
    await expect(first).rejects.toBe('Command a not allowed by ACL');
    // An id is answered once; a repeat finds nobody waiting.
    answer('2:j"again"');
  });

  test('a window with neither carrier gets no bridge', () => {
    const win = { location: { origin: 'starvane://localhost' } };
    installBridge(win, config);
    expect(win.__starvane).toBeUndefined();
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
