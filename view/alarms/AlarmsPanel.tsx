import { useEffect, useState } from 'preact/hooks';
import type { Alarm, PlayerState } from '../client/records';
import { formatDuration } from '../display';
import { useBackend } from '../hooks/backend';
import { useTickingClock } from '../hooks/clock';
import { AlarmSetControl } from './AlarmSetControl';
import { timerEntries } from './timers';

export interface AlarmsPanelProps {
  state: PlayerState;
  muted: boolean;
  onSetMuted(muted: boolean): void;
}

/** The stored list is read on its own, apart from the scheduler's polling. */
const LIST_PERIOD_MS = 5000;

export function AlarmsPanel({ state, muted, onSetMuted }: AlarmsPanelProps) {
  const backend = useBackend();
  const now = useTickingClock();
  const [alarms, setAlarms] = useState<Alarm[] | null>(null);
  const [cancelling, setCancelling] = useState<Alarm['id'] | null>(null);

  // A failed read leaves the list as it was.
  const load = async () => {
    try {
      const listed = await backend.getAlarms();
      if (Array.isArray(listed)) setAlarms(listed);
    } catch {
      // the next period tries again
    }
  };

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), LIST_PERIOD_MS);
    return () => clearInterval(timer);
  }, [backend]);

  const cancel = async (id: Alarm['id']) => {
    setCancelling(id);
    await backend.deleteAlarm(id).catch(() => undefined);
    await load();
    setCancelling(null);
  };

  const timers = timerEntries(state, now);
  return (
    <div class="panel scroll">
      <div class="muted small section">Cooldowns &amp; timers</div>
      {timers.length === 0 && <div class="empty muted">No active cooldowns or flights.</div>}
      {timers.map((timer) => (
        <div class="row-card" key={timer.key}>
          <div class="row-main">
            <div class="row-title">{timer.label}</div>
            <div class="muted small">ready in {formatDuration((timer.endsAtMs - now) / 1000)}</div>
          </div>
          <AlarmSetControl timer={timer} onArmed={() => void load()} />
        </div>
      ))}
      <div class="muted small section">Active alarms</div>
      {alarms?.length === 0 && <div class="empty muted">No alarms set.</div>}
      {alarms?.map((alarm) => (
        <div class="row-card" key={String(alarm.id)}>
          <div class="row-main">
            <div class="row-title">{String(alarm.label ?? '')}</div>
            <div class="muted small">{ringsIn(alarm, now)}</div>
          </div>
          <button
            type="button"
            class="ghost tiny"
            title="Cancel this alarm"
            disabled={cancelling === alarm.id}
            onClick={() => void cancel(alarm.id)}
          >
            {cancelling === alarm.id ? '…' : '✕'}
          </button>
        </div>
      ))}
      <label class="autostart muted small" style={{ marginTop: '8px' }}>
        <input
          type="checkbox"
          checked={muted}
          onChange={(event) => onSetMuted(event.currentTarget.checked)}
        />
        Mute alarm sound (still shows &amp; notifies)
      </label>
      <div class="muted tiny" style={{ padding: '2px 2px 0' }}>
        Alarms auto-silence after 15s if you don't act.
      </div>
    </div>
  );
}

function ringsIn(alarm: Alarm, now: number): string {
  const left = `rings in ${formatDuration((alarm.fireAt - now) / 1000)}`;
  return alarm.leadMinutes > 0 ? `${left} · ${alarm.leadMinutes}m before` : left;
}
