import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { LEGACY_TOKEN_KEY, TokenStore } from './tokenStore';

let bridge: FakeBridge;
let tokens: TokenStore;
beforeEach(() => {
  bridge = installBridge();
  tokens = new TokenStore();
});
afterEach(() => {
  removeBridge();
  localStorage.clear();
});

describe('device token store', () => {
  test('keeps the token in the keyring and never in local storage', async () => {
    await tokens.storeToken('t-1');
    expect(await tokens.storedToken()).toBe('t-1');
    expect(bridge.secrets.get('deviceToken')).toBe('t-1');
    expect(localStorage.length).toBe(0);
    await tokens.clearToken();
    expect(await tokens.storedToken()).toBeNull();
  });

  test('an empty stored text counts as none', async () => {
    bridge.secrets.set('deviceToken', '');
    expect(await tokens.storedToken()).toBeNull();
  });

  test('a token left in local storage moves into the keyring', async () => {
    localStorage.setItem(LEGACY_TOKEN_KEY, 'old-token');
    await tokens.adoptLegacyToken();
    expect(bridge.secrets.get('deviceToken')).toBe('old-token');
    expect(localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
  });

  test('a failed move keeps the local copy for the next start', async () => {
    localStorage.setItem(LEGACY_TOKEN_KEY, 'old-token');
    bridge.overrides.set('plugin:secret|set', () => {
      throw 'The keyring is locked';
    });
    await expect(tokens.adoptLegacyToken()).rejects.toBe('The keyring is locked');
    expect(localStorage.getItem(LEGACY_TOKEN_KEY)).toBe('old-token');
  });

  test('a sign-out’s slow delete cannot erase the next sign-in’s token', async () => {
    bridge.secrets.set('deviceToken', 'old');
    let finishDelete = () => {};
    bridge.overrides.set(
      'plugin:secret|delete',
      () =>
        new Promise<null>((resolve) => {
          finishDelete = () => {
            bridge.secrets.delete('deviceToken');
            resolve(null);
          };
        }),
    );
    const cleared = tokens.clearToken();
    const stored = tokens.storeToken('new');
    await vi.waitFor(() => expect(bridge.commands()).toContain('plugin:secret|delete'));
    finishDelete();
    await Promise.all([cleared, stored]);
    expect(bridge.secrets.get('deviceToken')).toBe('new');
  });
});
