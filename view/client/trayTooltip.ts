// The tray icon's one-line summary of the pilot.
import { formatNumber } from '../display';
import { setTrayStatus } from '../shell/tray';
import type { FrameStore } from './frameState';
import type { PlayerState } from './records';

export function tooltipText(state: PlayerState, unread: number): string {
  const summary = `${state.name} · ${formatNumber(state.gold)}g · ${state.status}`;
  if (unread <= 0) return summary;
  return `${summary} · ${unread} event${unread === 1 ? '' : 's'}`;
}

/**
 * Rewrites the tooltip whenever a state is held and it or the unread count changes. Every
 * successful refresh holds a new state object, so it rewrites the text even when it reads the same.
 * With no state held the tooltip keeps its last text.
 */
export function watchTrayTooltip(
  store: FrameStore,
  send: (tooltip: string) => unknown = setTrayStatus,
): () => void {
  return store.subscribe((next, previous) => {
    if (!next.state) return;
    if (next.state === previous.state && next.unread === previous.unread) return;
    void send(tooltipText(next.state, next.unread));
  });
}
