// News the backend pushes between two state refreshes: the gold balance, the unread count and a
// hint that the pilot's status moved. Polling goes on whether or not this channel is up.
import { Manager, type ManagerOptions } from 'socket.io-client';
import { BACKEND_BASE_URL } from '../config';
import type { Id } from './records';

export interface LiveHandlers {
  /** True once the room has been joined; false whenever the connection or an attempt is lost. */
  onConnectChange?(connected: boolean): void;
  /** The payload's `newGold`, or null when it carries no number. */
  onGold?(newGold: number | null): void;
  /** The payload's `count`, or null when it carries no number. */
  onUnreadEvents?(count: number | null): void;
  onStatusChanged?(payload: unknown): void;
}

export interface LiveChannel {
  /** Closes the channel for good; none of its handlers is called afterwards. */
  disconnect(): void;
}

/**
 * WebSocket only, no timestamp in the address, and a backoff that starts at one second, doubles
 * with every failed attempt, varies by half either way and never waits more than five seconds.
 * Attempts never run out; an attempt whose handshake has not come within 20 s counts as failed.
 * A fresh object each time: the library writes the parsed address into the options it is given.
 */
function liveOptions(): Partial<ManagerOptions> {
  return {
    path: '/socket.io/',
    transports: ['websocket'],
    upgrade: false,
    timestampRequests: false,
    reconnection: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: 1000,
    reconnectionDelayMax: 5000,
    randomizationFactor: 0.5,
    timeout: 20000,
  };
}

/** The backend's origin with the WebSocket scheme: "wss" for "https", "ws" otherwise. */
export function liveOrigin(baseUrl: string): string {
  const url = new URL(baseUrl);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.origin;
}

export function roomOf(playerId: Id): string {
  return `player_${playerId}`;
}

function numberMember(payload: unknown, member: string): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const value = (payload as Record<string, unknown>)[member];
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function openLiveChannel(
  playerId: Id,
  handlers: LiveHandlers,
  baseUrl: string = BACKEND_BASE_URL,
): LiveChannel {
  let closed = false;
  const manager = new Manager(liveOrigin(baseUrl), liveOptions());
  const socket = manager.socket('/');
  const room = roomOf(playerId);

  // The library stops by itself after a disconnect sent by the server or a refused namespace;
  // every other loss goes through its reconnection.
  socket.on('connect', () => {
    if (closed) return;
    socket.emit('joinRoom', room);
    handlers.onConnectChange?.(true);
  });
  socket.on('disconnect', () => {
    if (!closed) handlers.onConnectChange?.(false);
  });
  socket.on('connect_error', () => {
    if (!closed) handlers.onConnectChange?.(false);
  });
  socket.on('gold_update', (payload: unknown) => {
    if (!closed) handlers.onGold?.(numberMember(payload, 'newGold'));
  });
  socket.on('unread_events_count', (payload: unknown) => {
    if (!closed) handlers.onUnreadEvents?.(numberMember(payload, 'count'));
  });
  socket.on('player_status_changed', (payload: unknown) => {
    if (!closed) handlers.onStatusChanged?.(payload);
  });

  return {
    disconnect() {
      if (closed) return;
      closed = true;
      const wasConnected = socket.connected;
      // Sends the namespace disconnect when connected, closes the transport and cancels any
      // pending retry: this was the manager's only socket.
      socket.disconnect();
      if (wasConnected) handlers.onConnectChange?.(false);
    },
  };
}
