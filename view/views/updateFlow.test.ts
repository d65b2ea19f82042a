import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type UpdateOffer, createFrameStore } from '../client/frameState';
import { RECHECK_PERIOD_MS, followUpdates, installUpdate } from './updateFlow';

function offer(install: UpdateOffer['install']): UpdateOffer {
  return { version: '0.3.0', notes: null, install: vi.fn(install) };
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
});
