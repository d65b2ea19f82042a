// Keeps the held pilot state current while signed in: at once, then every five seconds.
import { raiseNotice } from '../shell/notice';
import type { BackendClient } from './backendClient';
import { messageOf } from './failure';
import { type FrameStore, type FrameValues, whileSignedIn } from './frameState';
import { isLoggedOutError } from './session';

export const REFRESH_PERIOD_MS = 5000;

export type Notify = (title: string, body: string) => void | Promise<void>;

export class StateRefresher {
  private timer: ReturnType<typeof setInterval> | null = null;
  /** Moves on at every sign-out, so replies to requests sent before it are dropped. */
  private epoch = 0;

  constructor(
    private readonly store: FrameStore,
    private readonly client: Pick<BackendClient, 'getState'>,
    private readonly notify: Notify = raiseNotice,
  ) {}

  /** Runs the loop exactly while the signed-in flag is set; returns the means to stop following. */
  follow(): () => void {
    return whileSignedIn(this.store, this);
  }

  /** The period runs from the timer's start, so a slow fetch overlaps the next one. */
  start(): void {
    if (this.timer !== null) return;
    void this.refresh();
    this.timer = setInterval(() => void this.refresh(), REFRESH_PERIOD_MS);
  }

  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
    this.epoch += 1;
  }

  /** One fetch with all its effects; never fails. */
  async refresh(): Promise<void> {
    const epoch = this.epoch;
    try {
      const reply = await this.client.getState();
      if (epoch !== this.epoch) return;
      const wasInFlight = this.store.get().inFlight;
      const inFlight = reply.flight != null;
      const patch: Partial<FrameValues> = {
        state: reply,
        frameError: null,
        inFlight,
        lastGold: reply.gold,
      };
      if (wasInFlight && !inFlight) {
        void this.notify('Docked', `Arrived at ${reply.location.name ?? 'station'}.`);
        if (reply.location.type === 'destination') patch.openPanel = 'station';
      }
      this.store.set(patch);
    } catch (reason) {
      if (epoch !== this.epoch) return;
      const message = messageOf(reason);
      this.store.set({
        frameError: message || 'Failed to load',
        ...(isLoggedOutError(message) ? { signedIn: false } : {}),
      });
    }
  }
}
