// The alarm sound, synthesised with Web Audio: a short rising two-tone chime, repeated until
// stopped.

/** Frequencies of the two tones, in hertz. */
const TONES = [880, 1320] as const;
const TONE_GAP_S = 0.26;
const RISE_S = 0.02;
const FALL_AT_S = 0.22;
const TAIL_S = 0.02;
const QUIET = 0.0001;
const LOUD = 0.35;
export const CHIME_PERIOD_MS = 1400;
/**
 * From the start of a chime until its last tone has surely been heard: the second tone stops at
 * 0.5 s, and the output lags the context's clock by its latency.
 */
export const SOUNDING_MS = 700;

/** The audio context the web view offers, or none without audio output. */
export type AudioContextFactory = () => AudioContext | null;

function defaultAudioContext(): AudioContext | null {
  if (typeof AudioContext === 'undefined') return null;
  try {
    return new AudioContext();
  } catch {
    return null;
  }
}

/**
 * The audio context runs only while the chime sounds: it is made or woken for a chime and sent
 * back to sleep once the last tone has played out, since a running context keeps the web view's
 * audio threads busy even when silent. It is suspended rather than closed so that a context the
 * player has unlocked with a touch stays unlocked for the next alarm.
 */
export class ChimePlayer {
  private ctx: AudioContext | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  /** Runs from a chime until its last tone has played out, unless the repetition goes on. */
  private sleepTimer: ReturnType<typeof setTimeout> | null = null;
  private lastChimeAt = Number.NEGATIVE_INFINITY;
  /** The wake-up asked of the context and not yet settled. */
  private waking: Promise<unknown> | null = null;
  /** Put to sleep here after it had run, so a touch has nothing left to unlock. */
  private parked = false;
  private disposed = false;
  // The web view may hold a new context suspended until the player touches the window: a touch
  // wakes it, which unlocks it for good, and lets it sleep again when nothing is to be heard.
  private readonly unlock = () => {
    if (this.parked && !this.sounding()) return;
    const ctx = this.ensureCtx();
    if (!ctx || this.sounding()) return;
    void Promise.resolve(this.waking)
      .catch(() => undefined)
      .then(() => this.sleep());
  };

  constructor(
    private readonly createContext: AudioContextFactory = defaultAudioContext,
    private readonly target: EventTarget = window,
  ) {
    target.addEventListener('pointerdown', this.unlock, true);
    target.addEventListener('keydown', this.unlock, true);
  }

  /** The audio context, made when missing and woken when suspended; none without audio output. */
  ensureCtx(): AudioContext | null {
    if (this.disposed) return null;
    this.ctx ??= this.createContext();
    const ctx = this.ctx;
    if (ctx?.state === 'suspended') {
      this.parked = false;
      try {
        const waking = ctx.resume().catch(() => undefined);
        this.waking = waking;
        void waking.then(() => {
          if (this.waking === waking) this.waking = null;
        });
      } catch {
        // stays suspended until the next touch
      }
    }
    return ctx;
  }

  /** Plays one chime now. */
  chime(): void {
    const ctx = this.ensureCtx();
    if (!ctx) return;
    try {
      const t = ctx.currentTime;
      TONES.forEach((frequency, k) => {
        const start = t + TONE_GAP_S * k;
        const end = start + FALL_AT_S;
        const oscillator = ctx.createOscillator();
        const gain = ctx.createGain();
        oscillator.type = 'sine';
        oscillator.frequency.value = frequency;
        gain.gain.setValueAtTime(QUIET, start);
        gain.gain.exponentialRampToValueAtTime(LOUD, start + RISE_S);
        gain.gain.exponentialRampToValueAtTime(QUIET, end);
        oscillator.connect(gain);
        gain.connect(ctx.destination);
        oscillator.start(start);
        oscillator.stop(end + TAIL_S);
      });
    } catch {
      // a context that was closed under us plays nothing
      return;
    }
    this.lastChimeAt = Date.now();
    this.sleepAfterTones();
  }

  /** One chime at once, then one every 1400 ms; a second start changes nothing. */
  start(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => this.chime(), CHIME_PERIOD_MS);
    this.chime();
  }

  /** Ends the repetition; tones already scheduled play out, then the context sleeps. */
  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
    this.sleepAfterTones();
  }

  dispose(): void {
    this.stop();
    this.cancelSleep();
    this.disposed = true;
    this.target.removeEventListener('pointerdown', this.unlock, true);
    this.target.removeEventListener('keydown', this.unlock, true);
    const ctx = this.ctx;
    this.ctx = null;
    try {
      ctx?.close().catch(() => undefined);
    } catch {
      // already closed
    }
  }

  /** Whether a chime is to be heard now or soon. */
  private sounding(): boolean {
    return this.timer !== null || this.sleepTimer !== null;
  }

  private sleepAfterTones(): void {
    this.cancelSleep();
    if (this.timer !== null) return; // the repetition goes on; `stop` comes back here
    const wait = Math.max(0, this.lastChimeAt + SOUNDING_MS - Date.now());
    this.sleepTimer = setTimeout(() => {
      this.sleepTimer = null;
      this.sleep();
    }, wait);
  }

  private cancelSleep(): void {
    if (this.sleepTimer === null) return;
    clearTimeout(this.sleepTimer);
    this.sleepTimer = null;
  }

  private sleep(): void {
    const ctx = this.ctx;
    if (!ctx || this.disposed || this.sounding() || ctx.state !== 'running') return;
    try {
      ctx.suspend().catch(() => undefined);
      this.parked = true;
    } catch {
      // a context that cannot sleep is closed already
    }
  }
}
