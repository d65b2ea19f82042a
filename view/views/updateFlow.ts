// The frame's side of the companion's own update. The offer's own install downloads, verifies,
// hands over to the installer and restarts; the frame decides when to check, and tracks progress
// and failure.
import { messageOr } from '../client/failure';
import type { FrameStore, UpdateOffer } from '../client/frameState';

export const RECHECK_PERIOD_MS = 6 * 60 * 60 * 1000;

/** Resolves with the offer, or null; never fails. */
export type CheckForUpdate = () => Promise<UpdateOffer | null>;

/**
 * Checks once now and installs at once what that finds; then checks every six hours and only
 * replaces the offer, so the menu offers what the later checks find. A replaced offer gives its
 * handle back to the shell, unless an install is using it: the shell keeps one offer however
 * long the companion runs. Returns the means to stop.
 */
export function followUpdates(store: FrameStore, checkForUpdate: CheckForUpdate): () => void {
  const check = () => checkForUpdate().catch(() => null);
  void check().then((update) => {
    if (!update) return;
    store.set({ update });
    void installUpdate(store);
  });
  const timer = setInterval(() => {
    void check().then((update) => {
      const { update: held, updating } = store.get();
      store.set({ update });
      if (held && held !== update && !updating) held.release?.();
    });
  }, RECHECK_PERIOD_MS);
  return () => clearInterval(timer);
}

export async function installUpdate(store: FrameStore): Promise<void> {
  const { update, updating } = store.get();
  if (!update || updating) return;
  store.set({ updating: true, updateProgress: 0 });
  try {
    await update.install((updateProgress) => store.set({ updateProgress }));
  } catch (reason) {
    // The offer stays, so the menu can offer it again.
    store.set({ frameError: messageOr(reason, 'Update failed'), updating: false });
  }
}
