import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { BackendClient } from './backendClient';
import { createFrameStore } from './frameState';
import type { PlayerState } from './records';
import { SessionStore, isLoggedOutError } from './session';
import { TokenStore } from './tokenStore';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installBridge();
});
afterEach(removeBridge);

describe('isLoggedOutError', () => {
  test.each([
    ['Not logged in', true],
    ['Session expired — please log in again', true],
    ['not LOGGED in yet', true],
    ['You must Log In Again.', true],
    ['Request failed (503)', false],
    ['login again', false],
    ['', false],
    [undefined, false],
    [null, false],
  ])('%s → %s', (message, expected) => {
    expect(isLoggedOutError(message)).toBe(expected);
  });
});

describe('SessionStore', () => {
  test('signs in with the typed texts trimmed, and stores the token', async () => {
    bridge.reply = () => ({ status: 200, chunks: ['{"token":"dev-1"}'] });
    const tokens = new TokenStore();
    const store = createFrameStore();
    const session = new SessionStore(store, new BackendClient(tokens), tokens);
    await session.signIn('  pilot@example.com\t', '\n ab12cd  ');
    expect(bridge.requests()[0]?.body).toBe('{"email":"pilot@example.com","code":"ab12cd"}');
    expect(bridge.secrets.get('deviceToken')).toBe('dev-1');
    expect(store.get().signedIn).toBe(false);
    session.enter();
    expect(store.get().signedIn).toBe(true);
  });

  test('logout closes the live channel, drops the token and resets what the frame held', async () => {
    bridge.secrets.set('deviceToken', 'dev-1');
    const tokens = new TokenStore();
    const store = createFrameStore({
      signedIn: true,
      state: { name: 'K' } as PlayerState,
      openPanel: 'fly',
      inFlight: true,
      lastGold: 40,
      unread: 4,
      frameError: 'Request failed (500)',
    });
    const session = new SessionStore(store, new BackendClient(tokens), tokens);
    const channel = { disconnect: vi.fn() };
    session.liveChannel = channel;

    session.logout();

    expect(channel.disconnect).toHaveBeenCalledOnce();
    expect(session.liveChannel).toBeNull();
    expect(store.get()).toMatchObject({
      signedIn: false,
      state: null,
      openPanel: null,
      inFlight: false,
      lastGold: null,
      unread: 4,
      frameError: 'Request failed (500)',
    });
    expect(await tokens.storedToken()).toBeNull();
    expect(bridge.requests()).toEqual([]);
  });
});
