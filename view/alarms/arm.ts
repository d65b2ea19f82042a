// Storing a new alarm for a running timer. The scheduler learns of it at its next poll.
import type { BackendClient } from '../client/backendClient';
import { alarmIdFor } from './alarmId';
import type { TimerEntry } from './timers';

/** An alarm closer than this to now would ring before the backend had stored it. */
export const ARMING_MARGIN_MS = 2000;
const MINUTE_MS = 60_000;

export type ArmResult = { ok: true; id: number } | { ok: false; reason?: 'passed' };

export async function armAlarm(
  client: Pick<BackendClient, 'putAlarm'>,
  timer: TimerEntry,
  leadMinutes: number,
  now: number = Date.now(),
): Promise<ArmResult> {
  const fireAt = timer.endsAtMs - leadMinutes * MINUTE_MS;
  if (fireAt <= now + ARMING_MARGIN_MS) return { ok: false, reason: 'passed' };
  const id = alarmIdFor(timer.key, fireAt);
  try {
    await client.putAlarm({
      id,
      key: timer.key,
      label: timer.label,
      fireAt,
      endsAtMs: timer.endsAtMs,
      leadMinutes,
      mode: 'native',
      createdAt: now,
    });
  } catch {
    return { ok: false };
  }
  return { ok: true, id };
}
