// Installing an offered update from the frame. The offer's own install downloads, verifies,
// hands over to the installer and restarts; the frame only tracks progress and failure.
import { messageOr } from '../client/failure';
import type { FrameStore } from '../client/frameState';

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
