// @vitest-environment jsdom
// The panels inside the real frame, with the real backend client talking through a stand-in
// bridge: keyboard reach, and the effects a panel has on the frame around it.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { BackendClient } from '../client/backendClient';
import { type FrameStore, createFrameStore } from '../client/frameState';
import { SessionStore } from '../client/session';
import { TokenStore } from '../client/tokenStore';
import { BackendContext } from '../hooks/backend';
import { type FakeBridge, type FakeReply, installBridge, removeBridge } from '../test/fakeBridge';
import { deferred, pilot } from '../test/panelHarness';
import { CompanionFrame } from './CompanionFrame';

let bridge: FakeBridge;
let store: FrameStore;
const json = (value: unknown): FakeReply => ({ status: 200, chunks: [JSON.stringify(value)] });

beforeEach(() => {
  bridge = installBridge();
  bridge.secrets.set('deviceToken', 'token-1');
  store = createFrameStore({ signedIn: true, state: pilot(), unread: 2 });
  const tokens = new TokenStore();
  const client = new BackendClient(tokens, 'http://127.0.0.1:1');
  render(
    <BackendContext.Provider value={client}>
      <CompanionFrame
        store={store}
        session={new SessionStore(store, client, tokens)}
        refresh={async () => {}}
      />
    </BackendContext.Provider>,
  );
});
afterEach(() => {
  cleanup();
  removeBridge();
});

test('the panel that opens takes the focus; Escape closes it and gives the focus back', () => {
  const wallet = screen.getByTitle('Wallet');
  wallet.focus();
  fireEvent.click(wallet);
  expect(document.activeElement?.className).toBe('expand');
  fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(store.get().openPanel).toBeNull();
  expect(document.activeElement).toBe(wallet);
});

test('"Mark all read" takes the badge off the bell before the list comes back', async () => {
  const reload = deferred<FakeReply>();
  let pages = 0;
  const event = { id: 1, description: '<b>News</b>', date_added: new Date().toISOString(), read: false };
  bridge.reply = (config) => {
    if (config.url.endsWith('/desktop/events/mark-read')) return json({ marked: 1 });
    pages += 1;
    return pages === 1 ? json({ events: [event] }) : reload.promise;
  };
  const badge = () => screen.getByTitle('Events').querySelector('.badge')?.textContent ?? null;
  expect(badge()).toBe('2');
  fireEvent.click(screen.getByTitle('Events'));
  fireEvent.click(await screen.findByRole('button', { name: 'Mark all read' }));
  await vi.waitFor(() => expect(badge()).toBeNull());
  expect(pages).toBe(2);
  expect(document.querySelector('.event-row')?.className).toBe('event-row');
  await act(async () => reload.resolve(json({ events: [{ ...event, read: true }] })));
});

test('"Log out" brings the login view back with empty fields', () => {
  fireEvent.click(screen.getByTitle('More'));
  fireEvent.click(screen.getByRole('button', { name: 'Log out' }));
  expect((screen.getByPlaceholderText('Email') as HTMLInputElement).value).toBe('');
  expect((screen.getByPlaceholderText('Companion Code') as HTMLInputElement).value).toBe('');
});
