// What each panel key draws in the expanded area. A panel is created when opened and discarded
// when closed, so reopening loads afresh.
import type { FunctionComponent } from 'preact';
import type { PanelKey, UpdateOffer } from '../client/frameState';
import type { PlayerState } from '../client/records';

/** Everything the frame hands its panels; each panel reads the inputs it needs. */
export interface PanelProps {
  state: PlayerState;
  arriveIn: number | null;
  onChanged(): Promise<void>;
  unread: number;
  onCleared(): void;
  muted: boolean;
  onSetMuted(muted: boolean): void;
  autoStart: boolean;
  onToggleAutostart(): void;
  onRefresh(): Promise<void>;
  onLogout(): void;
  update: UpdateOffer | null;
  updating: boolean;
  updateProgress: number | null;
  onInstallUpdate(): void;
}

function comingSoon(title: string): FunctionComponent<PanelProps> {
  const Pending: FunctionComponent<PanelProps> = () => (
    <div class="panel">
      <div class="empty muted">{title} is not available yet</div>
    </div>
  );
  Pending.displayName = `Pending(${title})`;
  return Pending;
}

export const PANELS: Record<PanelKey, FunctionComponent<PanelProps>> = {
  status: comingSoon('Pilot status'),
  more: comingSoon('Wallet'),
  fly: comingSoon('Fly'),
  events: comingSoon('Events'),
  alarms: comingSoon('Alarms'),
  station: comingSoon('Station shop'),
  menu: comingSoon('Menu'),
};
