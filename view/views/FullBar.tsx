import type { ComponentChildren } from 'preact';
import type { PanelKey, UpdateOffer } from '../client/frameState';
import type { PlayerState } from '../client/records';
import { dotClass, formatDuration, formatNumber, statusTone } from '../display';
import { useSecondsUntil } from '../hooks/clock';
import { hideToTray } from '../shell/window';

export interface FullBarProps {
  state: PlayerState;
  unread: number;
  live: boolean;
  muted: boolean;
  update: UpdateOffer | null;
  pinned: boolean;
  openPanel: PanelKey | null;
  onToggle(key: PanelKey): void;
  onTogglePin(): void;
}

export function statusLabel(state: PlayerState, arriveIn: number | null): string {
  const { flight } = state;
  if (flight) {
    const to = flight.direction === 'return' ? 'Home' : (flight.destinationName ?? 'Station');
    return `${formatDuration(arriveIn ?? 0)} → ${to}`;
  }
  return `${state.status} · ${state.location.name ?? ''}`;
}

/** The status button's label. In flight it counts down by itself, so each second redraws only it. */
function StatusLabel({ state }: { state: PlayerState }) {
  const arriveIn = useSecondsUntil(state.flight?.arriveAt);
  return <span class="label">{statusLabel(state, arriveIn)}</span>;
}

export function unreadBadge(unread: number): string | null {
  if (unread <= 0) return null;
  return unread > 99 ? '99+' : String(unread);
}

export function FullBar(props: FullBarProps) {
  const { state, unread, live, muted, update, pinned, openPanel, onToggle } = props;
  const inFlight = state.flight != null;
  const dockedAtDestination = !inFlight && state.location.type === 'destination';
  const tone = inFlight ? 's-blue' : dotClass(statusTone(state.status));
  const badge = unreadBadge(unread);

  const toggle = (key: PanelKey, cls: string, title: string, children: ComponentChildren) => (
    <button
      type="button"
      class={openPanel === key ? `${cls} on` : cls}
      title={title}
      onClick={() => onToggle(key)}
    >
      {children}
    </button>
  );

  return (
    <div class="bar">
      <span class="grip" title="Drag to move" data-drag-region="true">
        ⠿
      </span>
      {toggle(
        'status',
        'bar-stat',
        'Pilot & ship status',
        <>
          <span class={`dot ${tone}`} />
          <StatusLabel state={state} />
        </>,
      )}
      {toggle(
        'more',
        'bar-gold',
        'Wallet',
        <>
          {formatNumber(state.gold)}g <span class="caret">▾</span>
        </>,
      )}
      {toggle('fly', 'bar-btn', 'Fly', 'Fly')}
      {toggle(
        'events',
        'bar-btn',
        'Events',
        <>
          🔔{badge !== null && <span class="badge">{badge}</span>}
        </>,
      )}
      {toggle(
        'alarms',
        'bar-btn',
        'Alarms & cooldowns',
        <>
          ⏰{muted && <span class="badge dot-badge muted-badge" />}
        </>,
      )}
      {dockedAtDestination && toggle('station', 'bar-btn', 'Station shop', '🛒')}
      <span class={`dot ${live ? 's-ok' : 's-off'}`} title={live ? 'Live' : 'Polling'} />
      {toggle(
        'menu',
        'bar-btn',
        update ? `Update ${update.version} available` : 'More',
        <>
          ⋯{update && <span class="badge dot-badge" />}
        </>,
      )}
      <button
        type="button"
        class="win-ctrl"
        title={pinned ? 'Unpin (let other windows cover)' : 'Pin always-on-top'}
        onClick={props.onTogglePin}
      >
        {pinned ? '📌' : '📍'}
      </button>
      <button type="button" class="win-ctrl" title="Hide to tray" onClick={() => void hideToTray()}>
        ✕
      </button>
    </div>
  );
}
