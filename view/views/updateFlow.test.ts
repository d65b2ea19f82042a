import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type UpdateOffer, createFrameStore } from '../client/frameState';
import { RECHECK_PERIOD_MS, followUpdates, installUpdate } from './updateFlow';

function offer(install: UpdateOffer['install']) {
  return { version: '0.3.0', notes: null, install: vi.fn(install), release: vi.fn<() => void>() } satisfies UpdateOffer;
}

describe('installing an offered update', () => {
  test('reports progress while the install runs', async () => {
    const store = createFrameStore();
    const seen: (number | null)[] = [];
    store.subscribe((next) => seen.push(next.updateProgress));
    store.set({
      update: offer(async (progress) => {
        progress(null);
        progress(55);
        progress(100);
      }),
    });
    await installUpdate(store);
    expect(seen).toEqual([null, 0, null, 55, 100]);
    expect(store.get().updating).toBe(true);
  });

  test.each([
    [new Error('signature mismatch'), 'signature mismatch'],
    ['download failed', 'Update failed'],
  ])('a failure shows "%s" and keeps the offer', async (reason, shown) => {
    const update = offer(() => Promise.reject(reason));
    const store = createFrameStore({ update });
    await installUpdate(store);
    expect(store.get()).toMatchObject({ updating: false, frameError: shown, update });
  });

  test('does nothing without an offer or while an install runs', async () => {
    const update = offer(async () => {});
    await installUpdate(createFrameStore({ update, updating: true }));
    await installUpdate(createFrameStore());
    expect(update.install).not.toHaveBeenCalled();
  });
});

describe('when the frame checks', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('an offer found at start is installed at once', async () => {
    const update = offer(() => new Promise(() => undefined));
    const check = vi.fn(async () => update);
    const store = createFrameStore();
    const stop = followUpdates(store, check);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get()).toMatchObject({ update, updating: true, updateProgress: 0 });
    expect(update.install).toHaveBeenCalledOnce();
    expect(check).toHaveBeenCalledOnce();
    stop();
  });

  test('every six hours the offer is replaced, never installed, and a failed check counts as none', async () => {
    const later = offer(async () => {});
    const answers: (() => Promise<UpdateOffer | null>)[] = [
      async () => null,
      async () => later,
      () => Promise.reject(new Error('offline')),
    ];
    const check = vi.fn(() => answers.shift()!());
    const store = createFrameStore();
    const stop = followUpdates(store, check);
    await vi.advanceTimersByTimeAsync(RECHECK_PERIOD_MS - 1);
    expect(check).toHaveBeenCalledOnce();
    expect(store.get().update).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.get()).toMatchObject({ update: later, updating: false });
    await vi.advanceTimersByTimeAsync(RECHECK_PERIOD_MS);
    expect(check).toHaveBeenCalledTimes(3);
    expect(store.get().update).toBeNull();
    expect(later.install).not.toHaveBeenCalled();
    stop();
  });

  test('a month of rechecks that each find an offer leaves one handle held, none taken from an install', async () => {
    const made: ReturnType<typeof offer>[] = [];
    const failing = () => Promise.reject(new Error('signature mismatch'));
    const check = vi.fn(async () => {
      made.push(offer(failing));
      return made.at(-1)!;
    });
    const store = createFrameStore();
    const stop = followUpdates(store, check);
    await vi.advanceTimersByTimeAsync(30 * 4 * RECHECK_PERIOD_MS);
    expect(made).toHaveLength(121);
    expect(made.filter((o) => o.release.mock.calls.length === 0)).toEqual([store.get().update]);
    expect(made.every((o) => o.release.mock.calls.length <= 1)).toBe(true);

    // An install under way keeps its offer's handle, whatever the next check finds.
    const installing = offer(() => new Promise(() => undefined));
    store.set({ update: installing });
    void installUpdate(store);
    await vi.advanceTimersByTimeAsync(RECHECK_PERIOD_MS);
    expect(installing.release).not.toHaveBeenCalled();
    stop();
  });
});
