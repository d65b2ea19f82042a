// Keeps the held pilot state current while signed in: at once, then every five seconds.
import { raiseNotice, spacedNotices } from '../shell/notice';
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
  /** The fetch under way, if any. */
  private running: Promise<void> | null = null;
  /** The one fetch that follows it, shared by every caller that asked meanwhile. */
  private queued: Promise<void> | null = null;

  /** A backend that flips the flight on and off cannot bury the desktop in arrivals. */
  private readonly docked: (body: string) => void;

  constructor(
    private readonly store: FrameStore,
    private readonly client: Pick<BackendClient, 'getState'>,
    notify: Notify = raiseNotice,
  ) {
    this.docked = spacedNotices(
      (body) => void notify('Docked', body),
      (_held, next) => next,
    );
  }

  /** Runs the loop exactly while the signed-in flag is set; returns the means to stop following. */
  follow(): () => void {
    return whileSignedIn(this.store, this);
  }

  /**
   * The period runs from the timer's start, not from the end of a fetch; a tick that finds a
   * fetch under way is skipped, so a slow backend never has more than one of ours at a time.
   */
  start(): void {
    if (this.timer !== null) return;
    void this.refresh();
    this.timer = setInterval(() => {
      if (this.running === null) void this.refresh();
    }, REFRESH_PERIOD_MS);
  }

  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
    this.epoch += 1;
    // Whatever is under way belongs to the old sign-in; it must not hold up the next one.
    this.running = null;
    this.queued = null;
  }

  /**
   * One fetch with all its effects; never fails. Asked while one is under way, it queues one more
   * that starts when that ends, and every later ask shares it: a burst of asks (a flood of status
   * news, say) costs two fetches, and each caller still sees a state fetched after it asked.
   */
  refresh(): Promise<void> {
    if (this.running === null) {
      const running = this.fetchOnce().finally(() => {
        if (this.running === running) this.running = null;
      });
      this.running = running;
      return running;
    }
    const epoch = this.epoch;
    this.queued ??= this.running.then(() => {
      // Asked before a sign-out: the new sign-in fetches for itself.
      if (epoch !== this.epoch) return;
      this.queued = null;
      return this.refresh();
    });
    return this.queued;
  }

  private async fetchOnce(): Promise<void> {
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
        this.docked(`Arrived at ${reply.location.name ?? 'station'}.`);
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
