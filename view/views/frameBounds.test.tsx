// @vitest-environment jsdom
// A day's worth of panels opened and closed in the real frame, counted by the census the soak
// benchmark reads: whatever a panel makes while open (timers, listeners, nodes, subscriptions,
// requests) must go with it.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { installCensus } from '../census';
import { BackendClient } from '../client/backendClient';
import { type FrameStore, createFrameStore } from '../client/frameState';
import { SessionStore } from '../client/session';
import { TokenStore } from '../client/tokenStore';
import { BackendContext } from '../hooks/backend';
import { callsUnderWay } from '../shell/bridge';
import { type FakeBridge, type FakeReply, installBridge, removeBridge } from '../test/fakeBridge';
import { pilot } from '../test/panelHarness';
import { CompanionFrame } from './CompanionFrame';

const census = installCensus();
let bridge: FakeBridge;
let store: FrameStore;
const json = (value: unknown): FakeReply => ({ status: 200, chunks: [JSON.stringify(value)] });
const news = Array.from({ length: 10 }, (_, i) => ({
  id: i + 1,
  description: `<b>News</b> <a href="https://starvane.example/${i}">item ${i}</a>`,
  date_added: new Date().toISOString(),
  read: i > 2,
}));

beforeAll(() => {
  bridge = installBridge();
  bridge.secrets.set('deviceToken', 'token-1');
  bridge.reply = (config) => {
    const path = new URL(config.url).pathname;
    if (path === '/desktop/events') return json({ events: news, page: 1, pageSize: 10, total: 10, unread: 3 });
    if (path === '/desktop/destinations') return json({ destinations: [], eligibility: {} });
    if (path === '/desktop/alarms' || path === '/desktop/shops') return json([]);
    return json({});
  };
  const cooling = { gas: Date.now() + 600_000, booster: Date.now() + 900_000 };
  store = createFrameStore({ signedIn: true, state: pilot({ cooldowns: cooling }), unread: 3 });
  const tokens = new TokenStore();
  const client = new BackendClient(tokens, 'http://127.0.0.1:1');
  render(
    <BackendContext.Provider value={client}>
      <CompanionFrame store={store} session={new SessionStore(store, client, tokens)} refresh={async () => {}} />
    </BackendContext.Provider>,
  );
});
afterAll(() => {
  cleanup();
  removeBridge();
});

/** Lets the requests answer and the effects run, then the deferred work after a paint. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 40)));

const TOGGLES = ['Pilot & ship status', 'Wallet', 'Fly', 'Events', 'Alarms & cooldowns', 'More'];

test('sixty panels opened and closed leave the frame as they found it', { timeout: 60_000 }, async () => {
  await settle();
  // The first query sets up the test DOM's own selector engine, with listeners of its own.
  screen.getByTitle('Fly');
  const before = { counts: census.counts(), listeners: store.listenerCount() };

  for (let round = 0; round < 10; round += 1) {
    for (const title of TOGGLES) {
      fireEvent.click(screen.getByTitle(title));
      await settle();
      expect(document.querySelector('.panel')).not.toBeNull();
      fireEvent.click(screen.getByTitle(title));
    }
  }
  await settle();

  const after = census.counts();
  expect(after.timers).toEqual(before.counts.timers);
  // Listeners on nodes taken out of the page go with the nodes, whenever the collector runs.
  const attached = ({ listeners }: typeof after) => {
    const { 'nodes out of the page': _gone, ...kept } = listeners;
    return kept;
  };
  expect(attached(after)).toEqual(attached(before.counts));
  expect(after.domNodes).toBe(before.counts.domNodes);
  expect(store.listenerCount()).toBe(before.listeners);
  expect(callsUnderWay()).toEqual({});
});
