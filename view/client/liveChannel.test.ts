import { type Server, type Socket, createServer } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { DEMO_PLAYER_ID, type DemoBackend, startDemoBackend } from '../test/demoBackend';
import { type WireTap, startWireTap } from '../test/wireTap';
import { installCensus } from '../census';
import { type LiveChannel, type LiveHandlers, liveOrigin, openLiveChannel } from './liveChannel';

// Captured before any test fakes the timers: waiting for real sockets needs the real clock.
const realSetTimeout = globalThis.setTimeout;
const tick = () => new Promise((resolve) => realSetTimeout(resolve, 5));

async function until(probe: () => boolean): Promise<void> {
  while (!probe()) await tick();
}

function listen(onConnection: (socket: Socket) => void = () => undefined): Promise<Server> {
  const server = createServer(onConnection);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const portOf = (server: Server) => {
  const address = server.address();
  return typeof address === 'object' && address ? address.port : 0;
};

/** A loopback port where nothing listens: every connection attempt is refused. */
async function refusingPort(): Promise<number> {
  const server = await listen();
  const port = portOf(server);
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Handler calls in the order they came. */
function recorder() {
  const seen: [string, unknown][] = [];
  const handlers: Required<LiveHandlers> = {
    onConnectChange: (connected) => seen.push(['connect', connected]),
    onGold: (gold) => seen.push(['gold', gold]),
    onUnreadEvents: (count) => seen.push(['unread', count]),
    onStatusChanged: (payload) => seen.push(['status', payload]),
  };
  const connects = () => seen.filter(([name]) => name === 'connect').map(([, value]) => value);
  return { seen, handlers, connects };
}

let channel: LiveChannel | undefined;
afterEach(() => {
  channel?.disconnect();
  channel = undefined;
  vi.useRealTimers();
});

describe('the address', () => {
  test.each([
    ['http://127.0.0.1:18787', 'ws://127.0.0.1:18787'],
    ['https://api.starvane.test', 'wss://api.starvane.test'],
    ['https://api.starvane.test:443', 'wss://api.starvane.test'],
    ['https://api.starvane.test:8443', 'wss://api.starvane.test:8443'],
    ['http://localhost:80', 'ws://localhost'],
    ['http://[::1]:9000', 'ws://[::1]:9000'],
  ])('%s gives %s', (base, origin) => {
    expect(liveOrigin(base)).toBe(origin);
  });
});

describe('the reconnection rule', () => {
  // A whole part of u × 10 that is even takes the deviation off; an odd one adds it.
  test.each([
    [0, [1000, 2000, 4000, 5000, 5000, 5000]],
    [0.85, [575, 1150, 2300, 4600, 5000, 5000]],
    [0.95, [1475, 2950, 5000, 5000, 5000, 5000]],
  ])('with the random draw %d the waits after failed attempts are %j ms', async (u, waits) => {
    const port = await refusingPort();
    vi.spyOn(Math, 'random').mockReturnValue(u);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { handlers, connects } = recorder();
    channel = openLiveChannel(1, handlers, `http://127.0.0.1:${port}`);

    const measured: number[] = [];
    for (let failed = 1; failed <= waits.length; failed++) {
      await until(() => connects().length === failed);
      // Nothing but the wait for the next attempt is pending.
      expect(vi.getTimerCount()).toBe(1);
      const before = Date.now();
      vi.advanceTimersToNextTimer();
      measured.push(Date.now() - before);
    }
    expect(measured).toEqual(waits);
    expect(connects().every((connected) => connected === false)).toBe(true);
  });

  test('an attempt without a handshake fails after 20 s and is retried', async () => {
    const held: Socket[] = [];
    const silent = await listen((socket) => held.push(socket));
    vi.spyOn(Math, 'random').mockReturnValue(0);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { handlers, connects } = recorder();
    channel = openLiveChannel(1, handlers, `http://127.0.0.1:${portOf(silent)}`);
    await until(() => held.length === 1);

    const started = Date.now();
    vi.advanceTimersByTime(19999);
    expect(connects()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(Date.now() - started).toBe(20000);
    expect(connects()).toEqual([false]);
    vi.advanceTimersByTime(1000);
    await until(() => held.length === 2);

    for (const socket of held) socket.destroy();
    silent.close();
  });

  test('disconnecting while waiting to retry cancels the retry', async () => {
    const port = await refusingPort();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { handlers, seen } = recorder();
    channel = openLiveChannel(1, handlers, `http://127.0.0.1:${port}`);
    await until(() => seen.length === 1);
    channel.disconnect();
    expect(vi.getTimerCount()).toBe(0);
    expect(seen).toEqual([['connect', false]]);
  });
});

describe('against the demo backend', () => {
  let backend: DemoBackend;
  beforeAll(async () => {
    backend = await startDemoBackend();
  });
  afterAll(() => backend.close());
  beforeEach(async () => {
    await backend.control('POST', 'reset');
    // Idle income would move the gold in the middle of a test.
    await backend.control('POST', 'clock', { frozen: true });
  });

  type SocketInfo = { id: string; rooms: string[]; transport: string };
  const sockets = () => backend.control<SocketInfo[]>('GET', 'sockets');
  const room = `player_${DEMO_PLAYER_ID}`;

  async function socketsInRoom(count: number): Promise<SocketInfo[]> {
    let found: SocketInfo[] = [];
    await vi.waitFor(
      async () => {
        found = (await sockets()).filter((s) => s.rooms.includes(room));
        expect(found).toHaveLength(count);
      },
      { timeout: 10000 },
    );
    return found;
  }

  test('the WebSocket is asked for at the exact address, also when reconnecting', async () => {
    const tap: WireTap = await startWireTap(backend.port);
    try {
      const { handlers, connects } = recorder();
      channel = openLiveChannel(DEMO_PLAYER_ID, handlers, tap.url);
      await socketsInRoom(1);
      await backend.control('POST', 'disconnect', { transportOnly: true });
      await vi.waitFor(() => expect(connects()).toEqual([true, false, true]), { timeout: 10000 });
      expect(tap.requestLines).toEqual([
        'GET /socket.io/?EIO=4&transport=websocket HTTP/1.1',
        'GET /socket.io/?EIO=4&transport=websocket HTTP/1.1',
      ]);
      const [socket] = await socketsInRoom(1);
      expect(socket?.transport).toBe('websocket');
    } finally {
      channel?.disconnect();
      await tap.close();
    }
  });

  test('after a server restart the channel reconnects and joins the room again', async () => {
    const { handlers, seen, connects } = recorder();
    channel = openLiveChannel(DEMO_PLAYER_ID, handlers, backend.url);
    await socketsInRoom(1);
    await backend.stop();
    await vi.waitFor(() => expect(connects()).toEqual([true, false]));
    await backend.resume();
    await socketsInRoom(1);
    await vi.waitFor(() => expect(connects().at(-1)).toBe(true), { timeout: 10000 });
    // The server greets every join with the unread count: one greeting per connection.
    expect(seen.filter(([name]) => name === 'unread')).toEqual([
      ['unread', 2],
      ['unread', 2],
    ]);
  });

  test('news reach the handlers; a payload without its number passes on none', async () => {
    const { handlers, seen } = recorder();
    channel = openLiveChannel(DEMO_PLAYER_ID, handlers, backend.url);
    await socketsInRoom(1);
    await backend.control('POST', 'player', { gold: 3000 });
    await backend.control('POST', 'emit', { event: 'player_status_changed', payload: { status: 'Idle' } });
    await backend.control('POST', 'emit', { event: 'gold_update', payload: { newGold: 'lots' } });
    await backend.control('POST', 'emit', { event: 'unread_events_count' });
    await backend.control('POST', 'emit', { event: 'some_other_news', payload: { x: 1 } });
    await vi.waitFor(() => expect(seen).toHaveLength(6));
    expect(seen).toEqual([
      ['connect', true],
      ['unread', 2],
      ['gold', 3000],
      ['status', { status: 'Idle' }],
      ['gold', null],
      ['unread', null],
    ]);
  });

  test('a disconnect sent by the server ends the channel: no reconnection follows', async () => {
    const { handlers, connects } = recorder();
    channel = openLiveChannel(DEMO_PLAYER_ID, handlers, backend.url);
    await socketsInRoom(1);
    await backend.control('POST', 'disconnect', {});
    await vi.waitFor(() => expect(connects()).toEqual([true, false]));
    // Longer than the longest first wait of the reconnection rule (1500 ms).
    await new Promise((resolve) => setTimeout(resolve, 2000));
    expect(await sockets()).toEqual([]);
    expect(connects()).toEqual([true, false]);
  });

  test('disconnect closes a connected channel for good and reports it once', async () => {
    const { handlers, seen } = recorder();
    channel = openLiveChannel(DEMO_PLAYER_ID, handlers, backend.url);
    await socketsInRoom(1);
    channel.disconnect();
    await vi.waitFor(async () => expect(await sockets()).toEqual([]));
    await backend.control('POST', 'player', { gold: 1 });
    expect(seen).toEqual([
      ['connect', true],
      ['unread', 2],
      ['connect', false],
    ]);
  });

  test('eight dropped connections: one socket in the room each time, no timer left over', { timeout: 60_000 }, async () => {
    const census = installCensus();
    const timers = () => Object.values(census.counts().timers).reduce((sum, n) => sum + n, 0);
    const { handlers, connects, seen } = recorder();
    channel = openLiveChannel(DEMO_PLAYER_ID, handlers, backend.url);
    await socketsInRoom(1);
    const first = timers();
    for (let drop = 1; drop <= 8; drop++) {
      await backend.control('POST', 'disconnect', { transportOnly: true });
      await vi.waitFor(() => expect(connects().filter((c) => c).length).toBe(drop + 1), { timeout: 10000 });
      await socketsInRoom(1);
    }
    expect(timers()).toBe(first);
    // Each connection joined once and was greeted once.
    expect(seen.filter(([name]) => name === 'unread')).toHaveLength(9);
  });
});
