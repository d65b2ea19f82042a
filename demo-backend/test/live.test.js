import { io } from 'socket.io-client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startDemo } from './harness.js';

/** @typedef {import('socket.io-client').Socket} Socket */

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
/** @type {Socket[]} */
let sockets = [];

beforeEach(async () => {
  demo = await startDemo();
});
afterEach(async () => {
  for (const s of sockets) s.close();
  sockets = [];
  await demo.close();
});

/**
 * Connects the way the companion's web view does: WebSocket only, from its own origin, then
 * joins a room. Resolves with the socket and the events it heard, in order.
 * @param {string} room
 * @param {{ reconnection?: boolean }} [options]
 */
async function join(room, options = {}) {
  const socket = io(demo.url, {
    path: '/socket.io/',
    transports: ['websocket'],
    extraHeaders: { Origin: 'starvane://localhost' },
    reconnection: options.reconnection ?? false,
    reconnectionDelay: 50,
  });
  sockets.push(socket);
  /** @type {[string, unknown][]} */
  const heard = [];
  socket.onAny((event, payload) => heard.push([event, payload]));
  socket.on('connect', () => socket.emit('joinRoom', room));
  await new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(undefined));
    socket.once('connect_error', reject);
  });
  // The server answers a join with the unread count; once it is here, the join is done.
  if (room === 'player_4217') await until(() => heard.some(([e]) => e === 'unread_events_count'));
  return { socket, heard };
}

/**
 * @param {() => boolean} condition
 * @param {number} [limitMs]
 */
async function until(condition, limitMs = 5000) {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 10));
  }
}

describe('the live channel', () => {
  it('tells the joined room of gold, unread and status changes, and no one else', async () => {
    const pilot = await join('player_4217');
    const stranger = await join('player_1');
    expect(pilot.heard).toEqual([['unread_events_count', { count: 2 }]]);
    pilot.heard.length = 0;

    // One income payout, then a departure (gold down, status to Traveling).
    await demo.control('POST', 'clock', { advanceMs: 60_000 });
    await demo.api('POST', '/desktop/depart', { destinationId: 3, speedTier: 1 });
    // News arrives after four minutes.
    await demo.control('POST', 'clock', { advanceMs: 180_000 });
    await until(() => pilot.heard.length >= 5);
    expect(pilot.heard).toEqual([
      ['gold_update', { newGold: 2450 + 75 }],
      ['gold_update', { newGold: 2450 + 75 - 120 }],
      ['player_status_changed', { status: 'Traveling' }],
      ['gold_update', { newGold: 2450 + 75 - 120 + 3 * 75 }],
      ['unread_events_count', { count: 3 }],
    ]);

    await demo.api('POST', '/desktop/events/mark-read', {});
    await until(() => pilot.heard.length >= 6);
    expect(pilot.heard[5]).toEqual(['unread_events_count', { count: 0 }]);
    expect(stranger.heard).toEqual([]);
  });

  it('emits any event a test asks for', async () => {
    const pilot = await join('player_4217');
    const reply = await demo.control('POST', 'emit', { event: 'gold_update', payload: { newGold: 'not a number' } });
    expect(reply.sockets).toBe(1);
    await until(() => pilot.heard.length >= 2);
    expect(pilot.heard[1]).toEqual(['gold_update', { newGold: 'not a number' }]);
  });

  it('ends a client for good with a server disconnect, or drops only its transport', async () => {
    const ended = await join('player_4217', { reconnection: true });
    const endedReason = new Promise((resolve) => ended.socket.once('disconnect', resolve));
    expect((await demo.control('POST', 'disconnect', { socketId: ended.socket.id })).disconnected).toBe(1);
    expect(await endedReason).toBe('io server disconnect');

    const dropped = await join('player_4217', { reconnection: true });
    const droppedReason = new Promise((resolve) => dropped.socket.once('disconnect', resolve));
    await demo.control('POST', 'disconnect', { socketId: dropped.socket.id, transportOnly: true });
    expect(await droppedReason).toBe('transport close');
    // It comes back by itself and joins again.
    await until(() => dropped.heard.filter(([e]) => e === 'unread_events_count').length === 2);
    expect(ended.socket.connected).toBe(false);
  });

  it('floods a room at the asked rate, stepping the payload, and answers when done', async () => {
    const pilot = await join('player_4217');
    const started = Date.now();
    const flood = await demo.control('POST', 'flood', {
      event: 'gold_update',
      payload: { newGold: 1000 },
      step: { newGold: 1 },
      perSecond: 1000,
      durationMs: 400,
    });
    expect(Date.now() - started).toBeGreaterThanOrEqual(390);
    expect(flood).toEqual({ event: 'gold_update', room: 'player_4217', sent: 400 });
    const gold = () => pilot.heard.filter(([e]) => e === 'gold_update').map(([, p]) => /** @type {{ newGold: number }} */ (p).newGold);
    await until(() => gold().length === 400);
    expect(gold()).toEqual(Array.from({ length: 400 }, (_, i) => 1000 + i));
  });
});
