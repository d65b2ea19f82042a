// What each panel key draws in the expanded area, and which of the frame's values and actions it
// gets: each panel takes only the inputs it uses. A panel is created when opened and discarded
// when closed, so reopening loads afresh.
import type { VNode } from 'preact';
import { AlarmsPanel } from '../alarms';
import type { FrameValues, PanelKey } from '../client/frameState';
import type { PlayerState } from '../client/records';
import { useSecondsUntil } from '../hooks/clock';
import { EventsPanel } from './EventsPanel';
import { FlyPanel } from './FlyPanel';
import { MenuPanel } from './MenuPanel';
import { StationShopPanel } from './StationShopPanel';
import { StatusPanel } from './StatusPanel';
import { WalletPanel } from './WalletPanel';

/** What the frame holds and can do, for the panel that is open. */
export interface PanelSources {
  state: PlayerState;
  values: Pick<FrameValues, 'unread' | 'alarmMuted' | 'autoStart' | 'update'>;
  refresh(): Promise<void>;
  clearUnread(): void;
  setMuted(muted: boolean): void;
  toggleAutostart(): void;
  logout(): void;
  installUpdate(): void;
}

/** The status panel with the flight countdown, which ticks here rather than in the whole frame. */
function CountingStatusPanel({ state }: { state: PlayerState }) {
  return <StatusPanel state={state} arriveIn={useSecondsUntil(state.flight?.arriveAt)} />;
}

export function panelFor(key: PanelKey, from: PanelSources): VNode {
  const { state, values } = from;
  switch (key) {
    case 'status':
      return <CountingStatusPanel state={state} />;
    case 'more':
      return <WalletPanel state={state} />;
    case 'fly':
      return <FlyPanel state={state} onChanged={from.refresh} />;
    case 'events':
      return (
        <EventsPanel unread={values.unread} onCleared={from.clearUnread} onChanged={from.refresh} />
      );
    case 'alarms':
      return <AlarmsPanel state={state} muted={values.alarmMuted} onSetMuted={from.setMuted} />;
    case 'station':
      return <StationShopPanel state={state} onChanged={from.refresh} />;
    case 'menu':
      return (
        <MenuPanel
          update={values.update}
          autoStart={values.autoStart}
          onInstallUpdate={from.installUpdate}
          onToggleAutostart={from.toggleAutostart}
          onRefresh={from.refresh}
          onLogout={from.logout}
        />
      );
  }
}
