import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type FrameStore, createFrameStore } from './frameState';
import type { PlayerState } from './records';
import { NOTICE_SPACING_MS } from '../shell/notice';
import { StateRefresher } from './stateRefresher';
import { watchTrayTooltip } from './trayTooltip';

function pilot(overrides: Partial<PlayerState> = {}): PlayerState {
  return {
    name: 'Kestrel',
    gold: 12345,
    status: 'Traveling',
    playerId: 7,
    location: { type: 'home', name: 'Haven' },
    flight: null,
    ship: { name: 'Wren', cargoMax: 10, cargoUsed: 0 },
    stats: {},
    ...overrides,
  };
}

const flying = () => pilot({ flight: { arriveAt: '2030-01-01T00:00:00Z', direction: 'out' } });
const dockedAt = (name: string | null, type = 'destination') =>
  pilot({ status: 'Docked', location: { type, name, shopId: 3 } });

/** A backend whose replies the test hands out one by one, in any order. */
class ScriptedBackend {
  private readonly pending: { resolve(s: PlayerState): void; reject(e: unknown): void }[] = [];
  readonly getState = vi.fn(
    () => new Promise<PlayerState>((resolve, reject) => this.pending.push({ resolve, reject })),
  );
  get waiting(): number {
    return this.pending.length;
  }
  async answer(state: PlayerState): Promise<void> {
    this.pending.shift()?.resolve(state);
    await vi.advanceTimersByTimeAsync(0);
  }
  async fail(reason: unknown): Promise<void> {
    this.pending.shift()?.reject(reason);
    await vi.advanceTimersByTimeAsync(0);
  }
}

let store: FrameStore;
let backend: ScriptedBackend;
let notices: [string, string][];
let tooltips: string[];
let refresher: StateRefresher;
let unfollow: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  store = createFrameStore({ signedIn: true });
  backend = new ScriptedBackend();
  notices = [];
  tooltips = [];
  refresher = new StateRefresher(store, backend, (title, body) => {
    notices.push([title, body]);
  });
  watchTrayTooltip(store, (text) => tooltips.push(text));
  unfollow = refresher.follow();
});
afterEach(() => {
  unfollow();
  vi.useRealTimers();
});

describe('the loop', () => {
  test('fetches at once and every 5 s; a tick that finds its fetch still running is skipped', async () => {
    expect(backend.getState).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.waiting).toBe(1);
    await backend.answer(pilot({ gold: 1 }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.getState).toHaveBeenCalledTimes(2);
    await backend.answer(pilot({ gold: 2 }));
    expect(store.get()).toMatchObject({ state: { gold: 2 }, lastGold: 2 });
  });

  test('asks made while a fetch runs share one more fetch, which starts when it ends', async () => {
    const asks = Array.from({ length: 200 }, () => refresher.refresh());
    let settled = 0;
    for (const ask of asks) void ask.then(() => (settled += 1));
    expect(backend.getState).toHaveBeenCalledTimes(1);
    await backend.answer(pilot({ gold: 1 }));
    expect(backend.getState).toHaveBeenCalledTimes(2);
    expect(settled).toBe(0);
    await backend.answer(pilot({ gold: 2 }));
    expect(settled).toBe(200);
    expect(store.get().state?.gold).toBe(2);
    expect(backend.getState).toHaveBeenCalledTimes(2);
  });

  test('stops when signed out and starts afresh at once when signed in again, not waiting for the old fetch', async () => {
    store.set({ signedIn: false });
    await vi.advanceTimersByTimeAsync(20000);
    expect(backend.getState).toHaveBeenCalledTimes(1);
    store.set({ signedIn: true });
    expect(backend.getState).toHaveBeenCalledTimes(2);
  });

  test('a reply that arrives after signing out is dropped', async () => {
    store.set({ signedIn: false, inFlight: false, state: null });
    await backend.answer(flying());
    expect(store.get()).toMatchObject({ state: null, inFlight: false });
    expect(tooltips).toEqual([]);
  });
});

describe('arrival', () => {
  test('a flight that ends raises one "Docked" notice and opens the station panel in place of another', async () => {
    await backend.answer(flying());
    store.set({ openPanel: 'events' });
    for (let i = 0; i < 2; i++) {
      await vi.advanceTimersByTimeAsync(5000);
      await backend.answer(dockedAt('Outpost Nine'));
    }
    expect(notices).toEqual([['Docked', 'Arrived at Outpost Nine.']]);
    expect(store.get().openPanel).toBe('station');
  });

  test('a return home with no place name says "station" and opens no panel', async () => {
    await backend.answer(flying());
    await vi.advanceTimersByTimeAsync(5000);
    await backend.answer(dockedAt(null, 'home'));
    expect(notices).toEqual([['Docked', 'Arrived at station.']]);
    expect(store.get().openPanel).toBeNull();
  });

  test('a backend that flips the flight on and off gets one "Docked" per spacing', async () => {
    for (const name of ['One', 'Two', 'Three']) {
      await backend.answer(flying());
      void refresher.refresh();
      await backend.answer(dockedAt(name));
      void refresher.refresh();
    }
    expect(notices).toEqual([['Docked', 'Arrived at One.']]);
    await vi.advanceTimersByTimeAsync(NOTICE_SPACING_MS);
    expect(notices).toEqual([
      ['Docked', 'Arrived at One.'],
      ['Docked', 'Arrived at Three.'],
    ]);
  });

  test('starting while already docked raises nothing', async () => {
    await backend.answer(dockedAt('Outpost Nine'));
    expect(notices).toEqual([]);
    expect(store.get().openPanel).toBeNull();
  });
});

describe('failures', () => {
  test.each([
    [new Error('Request failed (503)'), 'Request failed (503)'],
    [new Error(''), 'Failed to load'],
    ['Connection refused', 'Failed to load'],
  ])('%s shows as "%s" and keeps the pilot on the bar', async (reason, shown) => {
    await backend.answer(flying());
    await vi.advanceTimersByTimeAsync(5000);
    await backend.fail(reason);
    expect(store.get()).toMatchObject({ signedIn: true, frameError: shown, inFlight: true });
    expect(store.get().state).not.toBeNull();
    await vi.advanceTimersByTimeAsync(5000);
    await backend.answer(flying());
    expect(store.get().frameError).toBeNull();
  });

  test.each([
    'Not logged in',
    'Session expired — please log in again',
    'Your token is gone, please LOG IN AGAIN',
  ])('"%s" signs out and stops the loop', async (message) => {
    await backend.fail(new Error(message));
    expect(store.get()).toMatchObject({ signedIn: false, frameError: message });
    await vi.advanceTimersByTimeAsync(15000);
    expect(backend.getState).toHaveBeenCalledTimes(1);
  });
});

describe('tray tooltip', () => {
  test('is sent when its text changes and follows the unread count', async () => {
    await backend.answer(pilot());
    await vi.advanceTimersByTimeAsync(5000);
    // A refresh that reads the same sends nothing.
    await backend.answer(pilot());
    store.set({ unread: 3 });
    store.set({ unread: 1 });
    store.set({ unread: 0 });
    expect(tooltips).toEqual([
      'Kestrel · 12,345g · Traveling',
      'Kestrel · 12,345g · Traveling · 3 events',
      'Kestrel · 12,345g · Traveling · 1 event',
      'Kestrel · 12,345g · Traveling',
    ]);
  });

  test('is not sent while no pilot state is held, nor after a failure', async () => {
    store.set({ unread: 2 });
    await backend.fail(new Error('Request failed (500)'));
    expect(tooltips).toEqual([]);
  });
});
