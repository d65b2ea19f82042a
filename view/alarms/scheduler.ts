// Makes the alarms stored on the backend ring: polls their list, notices when one is due, rings
// the due ones one at a time, and carries out snooze, dismiss and the mute setting.
import type { BackendClient } from '../client/backendClient';
import { type FrameStore, whileSignedIn } from '../client/frameState';
import type { Alarm } from '../client/records';
import { raiseNotice } from '../shell/notice';
import { showAndFocus } from '../shell/window';
import { ChimePlayer } from './chime';
import { readMuted, writeMuted } from './muteFlag';

export const POLL_PERIOD_MS = 10_000;
export const TICK_PERIOD_MS = 1000;
export const AUTO_SILENCE_MS = 15_000;
export const SNOOZE_MS = 300_000;
export const ALARM_NOTICE_TITLE = 'Starvane timer';

export interface Chime {
  start(): void;
  stop(): void;
  dispose(): void;
}

export interface SchedulerServices {
  createChime(): Chime;
  showAndFocus(): unknown;
  notify(title: string, body: string): unknown;
}

const SERVICES: SchedulerServices = {
  createChime: () => new ChimePlayer(),
  showAndFocus,
  notify: raiseNotice,
};

type AlarmBackend = Pick<BackendClient, 'getAlarms' | 'putAlarm' | 'deleteAlarm'>;
type Interval = ReturnType<typeof setInterval>;

/** One stretch of running, from a sign-in to the next sign-out. */
interface Run {
  stopped: boolean;
  timers: Interval[];
  /** A poll is under way: the next tick is skipped rather than stacked on it. */
  polling: boolean;
}

export class AlarmScheduler {
  private readonly services: SchedulerServices;
  private run: Run | null = null;
  private chime: Chime | null = null;
  /** Known and not yet fired, in the order the backend listed them. */
  private pending = new Map<Alarm['id'], Alarm>();
  private readonly queue: Alarm[] = [];
  /**
   * The ids that have fired, across sign-outs, as long as the backend still lists them: an id the
   * list no longer holds cannot ring again, so the set stays the size of the list.
   */
  private readonly fired = new Set<Alarm['id']>();
  private ringing: Alarm | null = null;
  private silence: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly store: FrameStore,
    private readonly client: AlarmBackend,
    services: Partial<SchedulerServices> = {},
  ) {
    this.services = { ...SERVICES, ...services };
    store.set({ alarmMuted: readMuted() });
  }

  /** Runs exactly while the signed-in flag is set; returns the means to stop following. */
  follow(): () => void {
    return whileSignedIn(this.store, this);
  }

  start(): void {
    if (this.run) return;
    const run: Run = { stopped: false, timers: [], polling: false };
    this.run = run;
    this.chime = this.services.createChime();
    void this.poll(run);
    run.timers.push(
      setInterval(() => void this.poll(run), POLL_PERIOD_MS),
      setInterval(() => this.tick(), TICK_PERIOD_MS),
    );
  }

  stop(): void {
    const run = this.run;
    if (!run) return;
    run.stopped = true;
    run.timers.forEach(clearInterval);
    this.run = null;
    this.cancelSilence();
    this.chime?.dispose();
    this.chime = null;
    // What the next sign-in knows comes from its own first poll, not from this account's list.
    this.pending.clear();
  }

  /** The sizes of what the scheduler holds, for the census of test builds. */
  sizes(): Record<'pending' | 'queued' | 'fired', number> {
    return { pending: this.pending.size, queued: this.queue.length, fired: this.fired.size };
  }

  setMuted(muted: boolean): void {
    writeMuted(muted);
    this.store.set({ alarmMuted: muted });
    if (muted) this.chime?.stop();
  }

  /** Asks again in five minutes; the next poll takes the alarm back with its new moment. */
  snooze(): void {
    const alarm = this.ringing;
    if (!alarm) return;
    const fireAt = Date.now() + SNOOZE_MS;
    const endsAtMs =
      typeof alarm.endsAtMs === 'number' && alarm.endsAtMs > fireAt ? alarm.endsAtMs : fireAt;
    // Every other member goes back as it came, unknown ones included.
    this.client.putAlarm({ ...alarm, fireAt, endsAtMs }).catch(() => undefined);
    this.fired.delete(alarm.id);
    this.endRinging();
  }

  /** Deletes the alarm; its id stays fired, so it cannot ring again even if the delete failed. */
  dismiss(): void {
    const alarm = this.ringing;
    if (!alarm) return;
    this.client.deleteAlarm(alarm.id).catch(() => undefined);
    this.endRinging();
  }

  private async poll(run: Run): Promise<void> {
    if (run.polling) return;
    let listed: Alarm[];
    run.polling = true;
    try {
      listed = await this.client.getAlarms();
    } catch {
      return;
    } finally {
      run.polling = false;
    }
    if (run.stopped || !Array.isArray(listed)) return;
    const listedIds = new Set(listed.map((alarm) => alarm.id));
    for (const id of this.fired) if (!listedIds.has(id)) this.fired.delete(id);
    this.pending = new Map(
      listed.filter((alarm) => !this.fired.has(alarm.id)).map((alarm) => [alarm.id, alarm]),
    );
  }

  private tick(): void {
    const now = Date.now();
    for (const [id, alarm] of this.pending) {
      if (now < alarm.fireAt) continue;
      this.pending.delete(id);
      this.fired.add(id);
      this.queue.push(alarm);
    }
    const next = this.ringing ? undefined : this.queue.shift();
    if (next) this.ring(next);
    this.publish();
  }

  private ring(alarm: Alarm): void {
    this.ringing = alarm;
    const muted = readMuted();
    if (muted !== this.store.get().alarmMuted) this.store.set({ alarmMuted: muted });
    if (!muted && this.chime) {
      const chime = this.chime;
      chime.start();
      this.cancelSilence();
      this.silence = setTimeout(() => {
        this.silence = null;
        chime.stop();
      }, AUTO_SILENCE_MS);
    }
    void this.services.showAndFocus();
    void this.services.notify(ALARM_NOTICE_TITLE, String(alarm.label ?? ''));
  }

  /** The chime goes on while more alarms wait: the next tick rings the next one. */
  private endRinging(): void {
    this.ringing = null;
    this.cancelSilence();
    if (this.queue.length === 0) this.chime?.stop();
    this.publish();
  }

  private cancelSilence(): void {
    if (this.silence === null) return;
    clearTimeout(this.silence);
    this.silence = null;
  }

  private publish(): void {
    const { ringing, queued } = this.store.get();
    if (ringing === this.ringing && queued === this.queue.length) return;
    this.store.set({ ringing: this.ringing, queued: this.queue.length });
  }
}
