import { afterEach, describe, expect, test, vi } from 'vitest';
import { NOTICE_SPACING_MS, raiseNotice, spacedNotices } from './notice';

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

describe('spacedNotices', () => {
  afterEach(() => vi.useRealTimers());

  function spaced() {
    vi.useFakeTimers({ now: 0 });
    const shown: [number, number][] = [];
    const raise = spacedNotices<number>(
      (value) => shown.push([Date.now(), value]),
      (held, next) => held + next,
    );
    return { shown, raise };
  }

  test('a flood shows one notice per spacing, and the merged ones add up to everything it said', () => {
    const { shown, raise } = spaced();
    // 1000 a second for 10 s.
    for (let i = 0; i < 10_000; i++) {
      raise(1);
      vi.advanceTimersByTime(1);
    }
    vi.advanceTimersByTime(NOTICE_SPACING_MS);
    expect(shown.map(([at]) => at)).toEqual([0, 5000, 10_000]);
    expect(shown.reduce((sum, [, value]) => sum + value, 0)).toBe(10_000);
  });

  test('notices further apart than the spacing show at once; a later one waits only for the rest of it', () => {
    const { shown, raise } = spaced();
    raise(1);
    vi.advanceTimersByTime(NOTICE_SPACING_MS);
    raise(2);
    vi.advanceTimersByTime(4000);
    raise(3);
    expect(shown).toEqual([
      [0, 1],
      [5000, 2],
    ]);
    vi.advanceTimersByTime(999);
    expect(shown).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(shown.at(-1)).toEqual([10_000, 3]);
  });
});
