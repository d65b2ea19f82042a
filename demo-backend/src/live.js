import { Server } from 'socket.io';

/** @typedef {import('./game.js').Game} Game */
/** @typedef {import('./game.js').Player} Player */
/** @typedef {{ gold: number, unread: number, status: string }} Seen */

/** @param {Player} p */
export function roomOf(p) {
  return `player_${p.playerId}`;
}

/**
 * The Socket.IO live channel at "/socket.io/". A client joins its player's room by emitting
 * "joinRoom"; the room then hears "gold_update", "unread_events_count" and
 * "player_status_changed" whenever `publish` finds that gold, the unread count or the status
 * moved since it last looked.
 */
export class LiveChannel {
  #io;
  #game;
  /** @type {Map<string, Seen>} what the room was last told, by account e-mail */
  #seen = new Map();

  /**
   * @param {import('node:http').Server} httpServer
   * @param {Game} game
   */
  constructor(httpServer, game) {
    this.#game = game;
    this.#io = new Server(httpServer, {
      path: '/socket.io/',
      serveClient: false,
      // The companion's web view connects from its own scheme ("starvane://localhost"); the
      // server only listens on loopback, so every origin is let in.
      cors: { origin: true },
      allowRequest: (_req, callback) => callback(null, true),
    });
    this.#io.on('connection', (socket) => {
      socket.on('joinRoom', (/** @type {unknown} */ room) => {
        const player = game.players().find((p) => roomOf(p) === room);
        if (!player) return;
        void socket.join(roomOf(player));
        // A client that just joined knows no count yet; tell it without waiting for a change.
        socket.emit('unread_events_count', { count: game.unread(player) });
      });
    });
    for (const p of game.players()) this.#seen.set(p.email, this.#look(p));
  }

  /** @param {Player} p */
  #look(p) {
    return { gold: p.gold, unread: this.#game.unread(p), status: this.#game.status(p) };
  }

  /** Tells every room what changed since the last call. */
  publishAll() {
    for (const p of this.#game.players()) this.publish(p);
  }

  /** @param {Player} p */
  publish(p) {
    const now = this.#look(p);
    const before = this.#seen.get(p.email);
    this.#seen.set(p.email, now);
    if (!before) return;
    const room = this.#io.to(roomOf(p));
    if (now.gold !== before.gold) room.emit('gold_update', { newGold: now.gold });
    if (now.unread !== before.unread) room.emit('unread_events_count', { count: now.unread });
    if (now.status !== before.status) room.emit('player_status_changed', { status: now.status });
  }

  /**
   * @param {string} room
   * @param {string} event
   * @param {unknown[]} args
   * @returns {Promise<number>} how many sockets are in the room
   */
  async emit(room, event, args) {
    this.#io.to(room).emit(event, ...args);
    return (await this.#io.in(room).fetchSockets()).length;
  }

  /**
   * Emits `event` to a room `perSecond` times a second for `durationMs`, adding `step`'s numbers
   * to the payload's members after each one (a rising gold balance, say).
   * @param {string} room
   * @param {string} event
   * @param {Record<string, unknown> | undefined} payload
   * @param {Record<string, number>} step
   * @param {number} perSecond
   * @param {number} durationMs
   * @returns {Promise<number>} how many were emitted
   */
  async flood(room, event, payload, step, perSecond, durationMs) {
    const total = Math.round((perSecond * durationMs) / 1000);
    const current = payload === undefined ? undefined : { ...payload };
    const started = Date.now();
    let sent = 0;
    while (sent < total) {
      // Catch up with the clock every few milliseconds: timers are too coarse for one a tick.
      const due = Math.min(total, Math.floor(((Date.now() - started) * perSecond) / 1000) + 1);
      for (; sent < due; sent++) {
        if (current === undefined) this.#io.to(room).emit(event);
        else this.#io.to(room).emit(event, { ...current });
        for (const [member, by] of Object.entries(step)) {
          if (current) current[member] = Number(current[member] ?? 0) + by;
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    return sent;
  }

  sockets() {
    return [...this.#io.of('/').sockets.values()].map((s) => ({
      id: s.id,
      rooms: [...s.rooms].filter((r) => r !== s.id),
      origin: s.handshake.headers.origin ?? null,
      transport: s.conn.transport.name,
    }));
  }

  /**
   * Ends connections from the server's side. A Socket.IO disconnect tells the client not to
   * come back; closing only the transport looks like a dropped network, and the client
   * reconnects.
   * @param {{ socketId?: string, transportOnly: boolean }} how
   * @returns {number} how many were ended
   */
  disconnect(how) {
    let n = 0;
    for (const socket of this.#io.of('/').sockets.values()) {
      if (how.socketId !== undefined && socket.id !== how.socketId) continue;
      if (how.transportOnly) socket.conn.close();
      else socket.disconnect(true);
      n++;
    }
    return n;
  }

  /** @returns {Promise<void>} */
  close() {
    return new Promise((resolve) => {
      void this.#io.close(() => resolve());
    });
  }
}
