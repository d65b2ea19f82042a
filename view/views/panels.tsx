// What each panel key draws in the expanded area. A panel is created when opened and discarded
// when closed, so reopening loads afresh.
import type { FunctionComponent } from 'preact';
import type { PanelKey, UpdateOffer } from '../client/frameState';
import type { PlayerState } from '../client/records';
import { AlarmsPanel } from '../alarms/AlarmsPanel';
import { EventsPanel } from './EventsPanel';
import { FlyPanel } from './FlyPanel';
import { MenuPanel } from './MenuPanel';
import { StationShopPanel } from './StationShopPanel';
import { StatusPanel } from './StatusPanel';
import { WalletPanel } from './WalletPanel';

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

export const PANELS: Record<PanelKey, FunctionComponent<PanelProps>> = {
  status: StatusPanel,
  more: WalletPanel,
  fly: FlyPanel,
  events: EventsPanel,
  alarms: AlarmsPanel,
  station: StationShopPanel,
  menu: MenuPanel,
};
