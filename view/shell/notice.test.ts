import { afterEach, describe, expect, test, vi } from 'vitest';
import { raiseNotice } from './notice';

const shown: { title: string; body: string | undefined }[] = [];

/** Stands in for the shell's notification facade. */
function installFacade(permission: string, answer: () => Promise<string>, show?: () => void) {
  shown.length = 0;
  const requestPermission = vi.fn(answer);
  class Facade {
    static permission = permission;
    static requestPermission = requestPermission;
    constructor(title: string, options?: { body?: string }) {
      show?.();
      shown.push({ title, body: options?.body });
    }
  }
  vi.stubGlobal('Notification', Facade);
  return requestPermission;
}

afterEach(() => vi.unstubAllGlobals());

describe('raiseNotice', () => {
  test.each([
    { permission: 'granted', answer: 'denied', requests: 0, shows: 1 },
    { permission: 'denied', answer: 'granted', requests: 1, shows: 1 },
    { permission: 'default', answer: 'granted', requests: 1, shows: 1 },
    { permission: 'denied', answer: 'denied', requests: 1, shows: 0 },
    { permission: 'default', answer: 'default', requests: 1, shows: 0 },
  ])('permission $permission, answer $answer', async ({ permission, answer, requests, shows }) => {
    const request = installFacade(permission, async () => answer);
    await raiseNotice('Docked', 'Arrived at Outpost.');
    expect(request).toHaveBeenCalledTimes(requests);
    expect(shown).toEqual(shows ? [{ title: 'Docked', body: 'Arrived at Outpost.' }] : []);
  });

  test('swallows a failed permission request and a failed show', async () => {
    installFacade('default', () => Promise.reject('no daemon'));
    await expect(raiseNotice('a', 'b')).resolves.toBeUndefined();
    installFacade('granted', async () => 'granted', () => {
      throw new Error('refused');
    });
    await expect(raiseNotice('a', 'b')).resolves.toBeUndefined();
  });
});
