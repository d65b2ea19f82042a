import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { type VNode, options } from 'preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { BackendClient } from '../client/backendClient';
import { type FrameStore, type FrameValues, createFrameStore } from '../client/frameState';
import type { PlayerState } from '../client/records';
import { SessionStore } from '../client/session';
import { TokenStore } from '../client/tokenStore';
import { BackendContext } from '../hooks/backend';
import { checkForUpdate } from '../shell/updater';
import { setPinned } from '../shell/window';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { CompanionFrame } from './CompanionFrame';
import { followUpdates } from './updateFlow';

function pilot(overrides: Partial<PlayerState> = {}): PlayerState {
  return {
    name: 'Kestrel',
    gold: 12345,
    status: 'Docked',
    playerId: 7,
    location: { type: 'destination', name: 'Outpost Nine', shopId: 3 },
    flight: null,
    ship: { name: 'Wren' },
    stats: {},
    ...overrides,
  };
}

let bridge: FakeBridge;
let store: FrameStore;

function renderFrame(values: Partial<FrameValues>, ringer?: string) {
  store = createFrameStore(values);
  const tokens = new TokenStore();
  const client = new BackendClient(tokens);
  const session = new SessionStore(store, client, tokens);
  const refresh = vi.fn(async () => {});
  const view = render(
    <BackendContext.Provider value={client}>
      <CompanionFrame
        store={store}
        session={session}
        refresh={refresh}
        ringer={ringer && <div class="alarm-ringer">{ringer}</div>}
      />
    </BackendContext.Provider>,
  );
  return { ...view, refresh };
}

const titles = () => [...document.querySelectorAll('.bar [title]')].map((e) => e.getAttribute('title'));
const statusText = () => document.querySelector('.bar-stat .label')?.textContent;
const set = (values: Partial<FrameValues>) => act(() => store.set(values));

beforeEach(() => {
  bridge = installBridge();
});
afterEach(async () => {
  cleanup();
  await setPinned(true);
  removeBridge();
  vi.useRealTimers();
});

describe('screen choice', () => {
  test('signed out shows the login view under the minimal bar', () => {
    renderFrame({ signedIn: false, state: pilot() });
    expect(titles()).toEqual(['Drag to move', 'Hide to tray']);
    expect(screen.getByRole('heading', { name: 'STARVANE' })).toBeTruthy();
  });

  test('signed in without a state shows the connecting screen, or the last error there', () => {
    renderFrame({ signedIn: true });
    expect(document.querySelector('.connecting')?.textContent).toBe('Connecting…');
    set({ frameError: 'Request failed (502)' });
    expect(document.querySelector('.connecting')?.textContent).toBe('Request failed (502)');
  });

  test.each([
    [{ update: { version: '1.2.3', notes: null, install: async () => {} }, updateProgress: 40 }, 'Updating to v1.2.3… 40%'],
    [{ update: null, updateProgress: null }, 'Updating…'],
  ])('an update under way replaces every screen: %#', (values, text) => {
    renderFrame({ signedIn: true, state: pilot(), updating: true, ...values }, 'Gas ready');
    expect(document.querySelector('.connecting')?.textContent).toBe(text);
    expect(titles()).toEqual(['Drag to move', 'Hide to tray']);
    expect(document.querySelector('.shell')?.firstElementChild?.className).toBe('alarm-ringer');
  });

  test('the drag regions are the grip and the minimal bar’s title', () => {
    renderFrame({ signedIn: true });
    const regions = [...document.querySelectorAll('[data-drag-region="true"]')];
    expect(regions.map((e) => e.textContent)).toEqual(['⠿', 'Starvane Companion']);
  });
});

describe('the full bar', () => {
  test('docked at a destination shows every element in order, the station button after the alarms', () => {
    renderFrame({ signedIn: true, state: pilot() });
    expect(titles()).toEqual([
      'Drag to move',
      'Pilot & ship status',
      'Wallet',
      'Fly',
      'Events',
      'Alarms & cooldowns',
      'Station shop',
      'Polling',
      'More',
      'Unpin (let other windows cover)',
      'Hide to tray',
    ]);
    expect(statusText()).toBe('Docked · Outpost Nine');
    expect(screen.getByTitle('Wallet').textContent).toBe('12,345g ▾');
    expect(screen.getByTitle('Pilot & ship status').querySelector('.dot')?.className).toBe('dot s-ok');
  });

  test('in flight the status counts down to the destination and the station button goes', () => {
    vi.useFakeTimers({ now: Date.parse('2030-01-01T00:00:00Z') });
    renderFrame({
      signedIn: true,
      state: pilot({
        status: 'In Repair',
        flight: { arriveAt: '2030-01-01T00:12:05Z', direction: 'return', destinationName: 'X' },
      }),
    });
    expect(statusText()).toBe('12m 05s → Home');
    expect(document.querySelector('.bar-stat .dot')?.className).toBe('dot s-blue');
    expect(screen.queryByTitle('Station shop')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(statusText()).toBe('12m 04s → Home');
  });

  test.each([
    [{ direction: 'out', destinationName: null }, '0s → Station'],
    [{ direction: 'out', destinationName: 'Rim' }, '0s → Rim'],
  ])('a passed arrival reads 0s: %#', (flight, label) => {
    renderFrame({
      signedIn: true,
      state: pilot({ flight: { arriveAt: '2001-01-01T00:00:00Z', ...flight } }),
    });
    expect(statusText()).toBe(label);
  });

  test('with no place name the separator stays, and the status takes its tone', () => {
    renderFrame({
      signedIn: true,
      state: pilot({ status: 'In Repair', location: { type: 'home', name: null } }),
    });
    expect(statusText()).toBe('In Repair · ');
    expect(document.querySelector('.bar-stat .dot')?.className).toBe('dot s-amber');
  });

  test.each([
    [0, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('%i unread events show the badge %s', (unread, badge) => {
    renderFrame({ signedIn: true, state: pilot(), unread });
    expect(screen.getByTitle('Events').querySelector('.badge')?.textContent ?? null).toBe(badge);
  });

  test('live dot, muted badge and update badge follow their values', () => {
    renderFrame({ signedIn: true, state: pilot() });
    expect(document.querySelectorAll('.dot-badge')).toHaveLength(0);
    set({
      live: true,
      alarmMuted: true,
      update: { version: '0.3.0', notes: null, install: async () => {} },
    });
    expect(screen.getByTitle('Live').className).toBe('dot s-ok');
    expect(screen.getByTitle('Alarms & cooldowns').querySelector('.badge')?.className).toBe(
      'badge dot-badge muted-badge',
    );
    expect(screen.getByTitle('Update 0.3.0 available').querySelector('.badge')?.className).toBe(
      'badge dot-badge',
    );
  });

  test('the pin button flips the window between on top and not', async () => {
    renderFrame({ signedIn: true, state: pilot() });
    fireEvent.click(screen.getByTitle('Unpin (let other windows cover)'));
    expect(screen.getByTitle('Pin always-on-top').textContent).toBe('📍');
    await vi.waitFor(() =>
      expect(bridge.calls).toContainEqual({
        cmd: 'plugin:window|set_always_on_top',
        args: { label: 'main', value: false },
      }),
    );
  });

  test('the hide button hides the window', async () => {
    renderFrame({ signedIn: true, state: pilot() });
    fireEvent.click(screen.getByTitle('Hide to tray'));
    await vi.waitFor(() => expect(bridge.commands()).toContain('plugin:window|hide'));
  });
});

describe('panels', () => {
  test('pressing a button twice closes its panel; another button replaces it', () => {
    renderFrame({ signedIn: true, state: pilot() });
    fireEvent.click(screen.getByTitle('Fly'));
    expect(store.get().openPanel).toBe('fly');
    expect(screen.getByTitle('Fly').className).toBe('bar-btn on');
    fireEvent.click(screen.getByTitle('Fly'));
    expect(store.get().openPanel).toBeNull();
    expect(document.querySelector('.expand')).toBeNull();
    fireEvent.click(screen.getByTitle('Fly'));
    fireEvent.click(screen.getByTitle('Events'));
    expect(store.get().openPanel).toBe('events');
    expect(document.querySelectorAll('.on')).toHaveLength(1);
    expect(document.querySelectorAll('.expand .panel')).toHaveLength(1);
  });

  test('the frame error shows only while a panel is open', () => {
    renderFrame({ signedIn: true, state: pilot(), frameError: 'Request failed (503)' });
    expect(document.querySelector('.banner')).toBeNull();
    fireEvent.click(screen.getByTitle('Wallet'));
    expect(document.querySelector('.expand > .banner.err')?.textContent).toBe('Request failed (503)');
    set({ frameError: null });
    expect(document.querySelector('.banner')).toBeNull();
  });

  test('an open station panel stays after departure', () => {
    renderFrame({ signedIn: true, state: pilot(), openPanel: 'station' });
    set({ state: pilot({ flight: { arriveAt: '2001-01-01T00:00:00Z', direction: 'out' } }) });
    expect(screen.queryByTitle('Station shop')).toBeNull();
    expect(document.querySelector('.expand .panel')).not.toBeNull();
  });
});

describe('window height', () => {
  test('is fitted when the frame is first drawn', async () => {
    renderFrame({ signedIn: false });
    await vi.waitFor(() => expect(bridge.commands()).toContain('plugin:window|set_size'));
    const sizes = bridge.calls.filter((c) => c.cmd === 'plugin:window|set_size');
    expect(sizes[0]?.args).toMatchObject({ label: 'main', value: { Logical: { width: 400 } } });
  });
});

describe('the update flow through the shell', () => {
  test('an update found at start shows its progress; a failed install leaves the offer in the menu', async () => {
    bridge.overrides.set('plugin:updater|check', () => ({
      rid: 5,
      currentVersion: '0.2.0',
      version: '0.3.0',
      date: null,
      body: null,
      rawJson: {},
    }));
    let fail: (reason: string) => void = () => undefined;
    bridge.overrides.set('plugin:updater|download_and_install', (args) => {
      bridge.send(args.onEvent, { event: 'Started', data: { contentLength: 1000 } });
      bridge.send(args.onEvent, { event: 'Progress', data: { chunkLength: 333 } });
      return new Promise((_, reject) => (fail = reject));
    });
    renderFrame({ signedIn: false });
    const stop = followUpdates(store, checkForUpdate);
    const shown = () => document.querySelector('.connecting')?.textContent;
    await vi.waitFor(() => expect(shown()).toBe('Updating to v0.3.0… 33%'));
    expect(titles()).toEqual(['Drag to move', 'Hide to tray']);

    fail('Download request failed with status: 500');
    await vi.waitFor(() => expect(store.get().updating).toBe(false));
    set({ signedIn: true, state: pilot() });
    fireEvent.click(screen.getByTitle('Update 0.3.0 available'));
    expect(document.querySelector('.expand > .banner.err')?.textContent).toBe('Update failed');
    fireEvent.click(screen.getByRole('button', { name: 'Install & restart' }));
    expect(shown()).toBe('Updating to v0.3.0… 33%');
    await vi.waitFor(() =>
      expect(bridge.commands().filter((c) => c === 'plugin:updater|download_and_install')).toHaveLength(2),
    );
    expect(bridge.commands()).not.toContain('plugin:process|restart');
    stop();
  });
});

describe('work while nothing on screen changes', () => {
  /** The elements that the drawing passes inside `run` went over, by tag and class. */
  function diffedDuring(run: () => void): string[] {
    const seen: string[] = [];
    const previous = options.diffed;
    options.diffed = (vnode: VNode) => {
      if (typeof vnode.type === 'string') {
        const cls = (vnode.props as { class?: string }).class;
        seen.push(cls ? `${vnode.type}.${cls}` : vnode.type);
      }
      previous?.(vnode);
    };
    try {
      act(run);
    } finally {
      options.diffed = previous;
    }
    return seen;
  }

  const flying = { arriveAt: '2030-01-01T00:12:05Z', direction: 'out', destinationName: 'Rim' };

  test('the flight countdown redraws only its own label each second', () => {
    vi.useFakeTimers({ now: Date.parse('2030-01-01T00:00:00Z') });
    renderFrame({ signedIn: true, state: pilot({ flight: flying }), openPanel: 'more' });
    expect(diffedDuring(() => vi.advanceTimersByTime(1000))).toEqual(['span.label']);
    expect(statusText()).toBe('12m 04s → Rim');
  });

  test('the countdown stops once the arrival has passed', () => {
    vi.useFakeTimers({ now: Date.parse('2030-01-01T00:12:04Z') });
    renderFrame({ signedIn: true, state: pilot({ flight: flying }) });
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(statusText()).toBe('0s → Rim');
    expect(vi.getTimerCount()).toBe(0);
  });

  test('a refresh that brings an equal state redraws nothing, open panel included', () => {
    renderFrame({ signedIn: true, state: pilot(), openPanel: 'more' });
    expect(diffedDuring(() => store.set({ state: pilot(), frameError: null, lastGold: 12345 }))).toEqual([]);
  });

  test('a change of gold redraws the bar and the panel that shows it, and is shown', () => {
    renderFrame({ signedIn: true, state: pilot(), openPanel: 'more' });
    const seen = diffedDuring(() => store.set({ state: pilot({ gold: 12346 }) }));
    expect(seen).toEqual(expect.arrayContaining(['button.bar-gold on', 'span.v gold']));
    expect(screen.getByTitle('Wallet').textContent).toBe('12,346g ▾');
  });
});
