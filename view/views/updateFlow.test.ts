import { describe, expect, test, vi } from 'vitest';
import { type UpdateOffer, createFrameStore } from '../client/frameState';
import { installUpdate } from './updateFlow';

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
