// The running game timers an alarm can be armed on, read from the pilot's state.
import type { PlayerState } from '../client/records';

export interface TimerEntry {
  key: string;
  label: string;
  /** When the timer ends, in epoch milliseconds. */
  endsAtMs: number;
}

function running(endsAtMs: number | null | undefined, now: number): endsAtMs is number {
  return typeof endsAtMs === 'number' && endsAtMs !== 0 && endsAtMs > now;
}

/** Gas, then booster, then the flight; only those that end after `now`. */
export function timerEntries(state: PlayerState, now: number): TimerEntry[] {
  const entries: TimerEntry[] = [];
  const { cooldowns, flight } = state;
  const gas = cooldowns?.gas;
  if (running(gas, now)) entries.push({ key: 'gas', label: 'Gas Cooldown', endsAtMs: gas });
  const booster = cooldowns?.booster;
  if (running(booster, now)) {
    entries.push({ key: 'booster', label: 'Booster Cooldown', endsAtMs: booster });
  }
  const arrival = flight?.arriveAt ? Date.parse(flight.arriveAt) : Number.NaN;
  if (flight && arrival > now) {
    const label =
      flight.direction === 'return'
        ? 'Returning home'
        : `Arriving ${flight.destinationName ?? 'station'}`;
    entries.push({ key: `flight-${arrival}`, label, endsAtMs: arrival });
  }
  return entries;
}
