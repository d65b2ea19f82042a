import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { CompanionFrame } from '../views';
import { DEMO_PLAYER_ID, type DemoBackend, startDemoBackend } from '../test/demoBackend';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { BackendClient } from './backendClient';
import { type FrameStore, createFrameStore } from './frameState';
import type { LiveHandlers } from './liveChannel';
import { openLiveChannel } from './liveChannel';
import { followLiveChannel } from './liveFeed';
import { NOTICE_SPACING_MS } from '../shell/notice';
import type { Id, PlayerState } from './records';
import { SessionStore } from './session';
import { StateRefresher } from './stateRefresher';
import { TokenStore } from './tokenStore';
import { watchTrayTooltip } from './trayTooltip';

function pilot(overrides: Partial<PlayerState> = {}): PlayerState {
  return {
    name: 'Kestrel',
    gold: 12000,
    status: 'Idle',
    playerId: 7,
    location: { type: 'home', name: 'Haven' },
    ship: { name: 'Dawn Skiff' },
    stats: {},
    ...overrides,
  };
}

let bridge: FakeBridge;
let store: FrameStore;
let session: SessionStore;
let notices: [string, string][];
let refresh: ReturnType<typeof vi.fn<() => Promise<void>>>;
let stopFollowing: () => void;

beforeEach(() => {
  bridge = installBridge();
  bridge.secrets.set('deviceToken', 'tok');
  store = createFrameStore();
  const tokens = new TokenStore();
  session = new SessionStore(store, new BackendClient(tokens), tokens);
  notices = [];
  refresh = vi.fn(async () => {});
});

afterEach(() => {
  stopFollowing?.();
  session.logout();
  cleanup();
  removeBridge();
});

function follow(open: (playerId: Id, handlers: LiveHandlers) => { disconnect(): void }) {
  stopFollowing = followLiveChannel(store, session, refresh, (title, body) => {
    notices.push([title, body]);
  }, open);
}

describe('the frame’s side', () => {
  let opened: { playerId: Id; handlers: LiveHandlers; disconnect: ReturnType<typeof vi.fn> }[];
  const latest = () => opened.at(-1)!.handlers;

  beforeEach(() => {
    opened = [];
    follow((playerId, handlers) => {
      const channel = { playerId, handlers, disconnect: vi.fn() };
      opened.push(channel);
      return channel;
    });
  });

  test.each([
    ['signed out', { signedIn: false, state: pilot() }],
    ['no state held', { signedIn: true, state: null }],
    ['player id null', { signedIn: true, state: pilot({ playerId: null }) }],
    ['player id 0', { signedIn: true, state: pilot({ playerId: 0 }) }],
    ['player id empty', { signedIn: true, state: pilot({ playerId: '' }) }],
  ])('no channel opens while %s', (_, values) => {
    store.set(values);
    expect(opened).toEqual([]);
  });

  test('one channel per sign-in: a new player id neither reopens nor moves it; logout makes way', () => {
    store.set({ signedIn: true, state: pilot() });
    store.set({ state: pilot({ playerId: 8 }) });
    expect(opened.map((c) => c.playerId)).toEqual([7]);

    session.logout();
    expect(opened[0]?.disconnect).toHaveBeenCalledOnce();
    store.set({ signedIn: true });
    store.set({ state: pilot({ playerId: 'p-9' }) });
    expect(opened.map((c) => c.playerId)).toEqual([7, 'p-9']);
  });

  test('gold news: a rise over the tracker raises "Gold received", a fall raises nothing', () => {
    vi.useFakeTimers();
    store.set({ signedIn: true, state: pilot(), lastGold: 12000 });
    latest().onGold?.(12450);
    latest().onGold?.(11000);
    vi.advanceTimersByTime(NOTICE_SPACING_MS);
    latest().onGold?.(11001);
    vi.useRealTimers();
    expect(notices).toEqual([
      ['Gold received', '+450 — balance 12,450'],
      ['Gold received', '+1 — balance 11,001'],
    ]);
    expect(store.get()).toMatchObject({ lastGold: 11001, state: { gold: 11001, name: 'Kestrel' } });
  });

  test('a flood of gold news adds up into a notice per spacing; the bar follows every update', () => {
    vi.useFakeTimers();
    store.set({ signedIn: true, state: pilot(), lastGold: 12000 });
    for (let gold = 12001; gold <= 12300; gold++) latest().onGold?.(gold);
    expect(store.get().state?.gold).toBe(12300);
    vi.advanceTimersByTime(NOTICE_SPACING_MS);
    vi.useRealTimers();
    expect(notices).toEqual([
      ['Gold received', '+1 — balance 12,001'],
      ['Gold received', '+299 — balance 12,300'],
    ]);
  });

  test('gold news without a number changes nothing', () => {
    store.set({ signedIn: true, state: pilot(), lastGold: 12000 });
    latest().onGold?.(null);
    expect(store.get()).toMatchObject({ lastGold: 12000, state: { gold: 12000 } });
  });

  test('the live flag, the unread count and the status hint', () => {
    store.set({ signedIn: true, state: pilot() });
    latest().onConnectChange?.(true);
    latest().onUnreadEvents?.(4);
    expect(store.get()).toMatchObject({ live: true, unread: 4 });
    latest().onUnreadEvents?.(null);
    latest().onConnectChange?.(false);
    latest().onStatusChanged?.({ status: 'Idle' });
    expect(store.get()).toMatchObject({ live: false, unread: 0 });
    expect(refresh).toHaveBeenCalledOnce();
  });
});

describe('status news and the state refresh loop', () => {
  let handlers: LiveHandlers;
  let refresher: StateRefresher;
  let backendState: PlayerState;
  /** When each state fetch began, in ms from the start of the test. */
  let fetchedAt: number[];
  let started: number;

  beforeEach(async () => {
    vi.useFakeTimers();
    started = Date.now();
    backendState = pilot();
    fetchedAt = [];
    refresher = new StateRefresher(
      store,
      {
        getState: async () => {
          fetchedAt.push(Date.now() - started);
          return backendState;
        },
      },
      () => {},
    );
    stopFollowing = followLiveChannel(store, session, () => refresher.refresh(), () => {}, (_, h) => {
      handlers = h;
      return { disconnect: () => {} };
    });
    const stopRefreshing = refresher.follow();
    const unfollow = stopFollowing;
    stopFollowing = () => {
      unfollow();
      stopRefreshing();
    };
    store.set({ signedIn: true });
    // The first fetch brings the player id, which opens the channel.
    await vi.advanceTimersByTimeAsync(0);
  });
  afterEach(() => vi.useRealTimers());

  /** Status news every 5 ms (200 a second) from `from` for `ms`; the last one follows a change. */
  async function flood(from: number, ms: number, panelRefreshAt?: number): Promise<void> {
    await vi.advanceTimersByTimeAsync(from - (Date.now() - started));
    for (let t = from; t < from + ms; t += 5) {
      if (t === panelRefreshAt) void refresher.refresh();
      if (t + 5 >= from + ms) backendState = pilot({ gold: 99, status: 'Docked' });
      handlers.onStatusChanged?.({ status: 'Idle' });
      await vi.advanceTimersByTimeAsync(5);
    }
  }

  test.each([
    ['200 news in a second', 1000, undefined, [0, 500, 1500, 5000]],
    ['news for three seconds', 3000, undefined, [0, 500, 1500, 2500, 3500, 5000]],
    ['a panel’s refresh amid the news', 1000, 700, [0, 500, 700, 1500, 5000]],
  ])(
    '%s: a fetch at once, then one a second at most and one after the last; the poll keeps its beat',
    async (_, ms, panelRefreshAt, expected) => {
      await flood(500, ms, panelRefreshAt);
      await vi.advanceTimersByTimeAsync(5500 - (Date.now() - started));
      expect(fetchedAt).toEqual(expected);
      // The fetch after the flood saw what the last news announced.
      expect(store.get().state).toMatchObject({ gold: 99, status: 'Docked' });
    },
  );

  test('signing out drops the refresh that was waiting for its turn', async () => {
    await flood(500, 300);
    act(() => session.logout());
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fetchedAt).toEqual([0, 500]);
    // Signed in again, the first news fetches at once.
    act(() => store.set({ signedIn: true }));
    await vi.advanceTimersByTimeAsync(0);
    handlers.onStatusChanged?.({});
    expect(fetchedAt).toEqual([0, 500, 10_800, 10_800]);
  });
});

describe('against the demo backend', () => {
  let backend: DemoBackend;
  let tooltips: string[];

  beforeAll(async () => {
    backend = await startDemoBackend();
  });
  afterAll(() => backend.close());

  beforeEach(async () => {
    await backend.control('POST', 'reset');
    await backend.control('POST', 'clock', { frozen: true });
    tooltips = [];
    watchTrayTooltip(store, (text) => tooltips.push(text));
    follow((playerId, handlers) => openLiveChannel(playerId, handlers, backend.url));
    render(<CompanionFrame store={store} session={session} refresh={refresh} />);
  });

  const bar = {
    gold: () => screen.getByTitle('Wallet').textContent,
    badge: () => screen.getByTitle('Events').querySelector('.badge')?.textContent ?? null,
    dot: () => document.querySelector('.bar > .dot')?.getAttribute('title'),
  };

  test('gold and unread news reach the bar, the events badge and the tray tooltip', async () => {
    act(() => store.set({ signedIn: true, state: pilot({ playerId: DEMO_PLAYER_ID, gold: 2450 }), lastGold: 2450 }));
    expect(bar.dot()).toBe('Polling');
    // Joining the room brings the count at once.
    await vi.waitFor(() => expect(bar.badge()).toBe('2'));
    expect(bar.dot()).toBe('Live');
    expect(tooltips.at(-1)).toBe('Kestrel · 2,450g · Idle · 2 events');

    await backend.control('POST', 'player', { gold: 3000 });
    await vi.waitFor(() => expect(bar.gold()).toBe('3,000g ▾'));
    expect(notices).toEqual([['Gold received', '+550 — balance 3,000']]);
    expect(tooltips.at(-1)).toBe('Kestrel · 3,000g · Idle · 2 events');

    await backend.control('POST', 'events', { description: 'A courier left a <b>parcel</b>.' });
    await vi.waitFor(() => expect(bar.badge()).toBe('3'));
    await backend.control('POST', 'emit', { event: 'unread_events_count', payload: { count: 0 } });
    await vi.waitFor(() => expect(bar.badge()).toBeNull());
    expect(tooltips.at(-1)).toBe('Kestrel · 3,000g · Idle');
  });

  test('after logout nothing of the old channel acts, and the next sign-in opens a new one', async () => {
    act(() => store.set({ signedIn: true, state: pilot({ playerId: DEMO_PLAYER_ID }), lastGold: 2450 }));
    await vi.waitFor(() => expect(bar.dot()).toBe('Live'));
    act(() => session.logout());
    await vi.waitFor(async () => expect(await backend.control('GET', 'sockets')).toEqual([]));
    expect(store.get()).toMatchObject({ live: false, state: null });

    await backend.control('POST', 'player', { playerId: 5150 });
    act(() => store.set({ signedIn: true, state: pilot({ playerId: 5150 }) }));
    await vi.waitFor(() => expect(bar.dot()).toBe('Live'));
    const sockets = await backend.control<{ rooms: string[] }[]>('GET', 'sockets');
    expect(sockets.map((s) => s.rooms)).toEqual([['player_5150']]);
  });
});

describe('a flood of status news over the real channel', () => {
  let backend: DemoBackend;

  beforeAll(async () => {
    backend = await startDemoBackend();
  });
  afterAll(() => backend.close());

  test('200 hints in a second cost the demo backend a few state fetches, not one each, and miss no change', async () => {
    await backend.control('POST', 'reset');
    await backend.control('POST', 'clock', { frozen: true });
    const refresher = new StateRefresher(
      store,
      { getState: () => backend.desktop<PlayerState>('GET', '/desktop/state') },
      () => {},
    );
    // No poll loop: every state fetch here is one the channel asked for.
    follow((playerId, handlers) => openLiveChannel(playerId, handlers, backend.url));
    refresh.mockImplementation(() => refresher.refresh());
    store.set({ signedIn: true, state: pilot({ playerId: DEMO_PLAYER_ID }) });
    await vi.waitFor(() => expect(store.get().live).toBe(true));

    const flood = backend.control<{ sent: number }>('POST', 'flood', {
      event: 'player_status_changed',
      payload: { status: 'Idle' },
      perSecond: 200,
      durationMs: 1000,
    });
    await new Promise((resolve) => setTimeout(resolve, 500));
    await backend.control('POST', 'player', { name: 'Kestrel Mk II' });
    expect((await flood).sent).toBe(200);
    await vi.waitFor(() => expect(store.get().state?.name).toBe('Kestrel Mk II'), { timeout: 5000 });
    // Whatever else the flood would still bring has come by now.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const { getState } = await backend.control<{ getState?: number }>('GET', 'calls');
    expect(getState).toBeGreaterThanOrEqual(2);
    expect(getState).toBeLessThanOrEqual(3);
  });
});
