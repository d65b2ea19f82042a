import type { PlayerCooldowns, PlayerState } from '../client/records';
import { formatDuration, pillClass, statusTone } from '../display';
import { useTickingClock } from '../hooks/clock';
import { StatBar } from './StatBar';

export interface StatusPanelProps {
  state: PlayerState;
  /** Seconds until the flight arrives, or null without one. */
  arriveIn: number | null;
}

/** What follows the status in the pill: where the pilot is, or where the flight goes and when. */
export function pillDetail(state: PlayerState, arriveIn: number | null): string {
  const { flight } = state;
  if (flight && arriveIn !== null) {
    const where =
      flight.direction === 'return' ? 'returning' : `to ${flight.destinationName ?? 'Station'}`;
    return ` · ${where} · ${formatDuration(arriveIn)}`;
  }
  return ` · ${state.location.name ?? ''}`;
}

export interface CooldownRow {
  label: string;
  left: string;
}

/** The cooldowns still running at `now`; an end of 0 or in the past is none. */
export function cooldownRows(
  cooldowns: PlayerCooldowns | null | undefined,
  now: number,
): CooldownRow[] {
  const rows: CooldownRow[] = [];
  const add = (label: string, end: number | null | undefined) => {
    if (end && end > now) rows.push({ label, left: formatDuration((end - now) / 1000) });
  };
  add('Gas cooldown', cooldowns?.gas);
  add('Booster cooldown', cooldowns?.booster);
  return rows;
}

export function StatusPanel({ state, arriveIn }: StatusPanelProps) {
  const now = useTickingClock();
  const { ship, stats } = state;
  const cooldowns = cooldownRows(state.cooldowns, now);
  return (
    <div class="panel">
      <div class={`status-pill ${pillClass(statusTone(state.status))}`}>
        <span>{state.status}</span>
        <span class="muted">{pillDetail(state, arriveIn)}</span>
      </div>
      <div class="ship">
        <div class="ship-name">{ship.name ?? 'Ship'}</div>
        <StatBar label="Hull" cur={stats.hull} max={stats.hullMax} perMin={stats.hullPerMin} />
        {ship.cargoMax != null && (
          <StatBar label="Cargo" cur={ship.cargoUsed ?? 0} max={ship.cargoMax} perMin={null} />
        )}
        <StatBar
          label="Concentration"
          cur={stats.concentration}
          max={stats.concentrationMax}
          perMin={stats.concentrationPerMin}
        />
        <StatBar
          label="Morale"
          cur={stats.morale}
          max={stats.moraleMax}
          perMin={stats.moralePerMin}
        />
      </div>
      {cooldowns.length > 0 && (
        <div class="cooldowns">
          {cooldowns.map((row) => (
            <div class="curr-row" key={row.label}>
              <span>{row.label}</span>
              <span class="v">{row.left}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
