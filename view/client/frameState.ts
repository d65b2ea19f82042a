// The values the companion frame holds and shares with the loops that feed it.
import type { Alarm, PlayerState } from './records';
import { type Store, createStore } from './store';

export const PANEL_KEYS = ['status', 'more', 'fly', 'events', 'alarms', 'station', 'menu'] as const;
export type PanelKey = (typeof PANEL_KEYS)[number];

export type ProgressCallback = (percent: number | null) => void;

export interface UpdateOffer {
  version: string;
  notes: string | null;
  install(onProgress: ProgressCallback): Promise<void>;
  /** Gives the shell's handle on the offer back, once the offer is replaced. */
  release?(): void;
}

export interface FrameValues {
  signedIn: boolean;
  state: PlayerState | null;
  live: boolean;
  unread: number;
  frameError: string | null;
  openPanel: PanelKey | null;
  autoStart: boolean;
  pinned: boolean;
  alarmMuted: boolean;
  /** The alarm that rings now, as the alarm scheduler publishes it. */
  ringing: Alarm | null;
  /** How many fired alarms wait behind the ringing one. */
  queued: number;
  update: UpdateOffer | null;
  updateProgress: number | null;
  updating: boolean;
  /** Whether the last successful refresh saw a flight. */
  inFlight: boolean;
  /** Gold of the last successful refresh or live gold update. */
  lastGold: number | null;
}

export type FrameStore = Store<FrameValues>;

export function createFrameStore(values: Partial<FrameValues> = {}): FrameStore {
  return createStore<FrameValues>({
    signedIn: false,
    state: null,
    live: false,
    unread: 0,
    frameError: null,
    openPanel: null,
    autoStart: false,
    pinned: true,
    alarmMuted: false,
    ringing: null,
    queued: 0,
    update: null,
    updateProgress: null,
    updating: false,
    inFlight: false,
    lastGold: null,
    ...values,
  });
}

/**
 * Runs `loop` exactly while the signed-in flag is set: started now if signed in, then started and
 * stopped as the flag changes. Returns the means to stop following (which also stops the loop).
 */
export function whileSignedIn(store: FrameStore, loop: { start(): void; stop(): void }): () => void {
  if (store.get().signedIn) loop.start();
  const unsubscribe = store.subscribe((next, previous) => {
    if (next.signedIn === previous.signedIn) return;
    if (next.signedIn) loop.start();
    else loop.stop();
  });
  return () => {
    unsubscribe();
    loop.stop();
  };
}
