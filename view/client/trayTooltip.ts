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
 * Rewrites the tooltip when its text changes. Every refresh and every gold event makes a new
 * state, mostly reading the same; each rewrite costs a bridge call and a D-Bus signal to the tray
 * host, so an unchanged text is not sent again. With no state held the tooltip keeps its last text.
 */
export function watchTrayTooltip(
  store: FrameStore,
  send: (tooltip: string) => unknown = setTrayStatus,
): () => void {
  let sent: string | undefined;
  return store.subscribe((next, previous) => {
    if (!next.state) return;
    if (next.state === previous.state && next.unread === previous.unread) return;
    const text = tooltipText(next.state, next.unread);
    if (text === sent) return;
    sent = text;
    void send(text);
  });
}
