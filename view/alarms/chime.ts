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

export class ChimePlayer {
  private ctx: AudioContext | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private disposed = false;
  // The web view may hold a new context suspended until the player touches the window.
  private readonly unlock = () => {
    this.ensureCtx();
  };

  constructor(
    private readonly createContext: AudioContextFactory = defaultAudioContext,
    private readonly target: EventTarget = window,
  ) {
    target.addEventListener('pointerdown', this.unlock, true);
    target.addEventListener('keydown', this.unlock, true);
    this.ensureCtx();
  }

  ensureCtx(): AudioContext | null {
    if (this.disposed) return null;
    this.ctx ??= this.createContext();
    const ctx = this.ctx;
    if (ctx?.state === 'suspended') {
      try {
        ctx.resume().catch(() => undefined);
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
    }
  }

  /** One chime at once, then one every 1400 ms; a second start changes nothing. */
  start(): void {
    if (this.timer !== null) return;
    this.chime();
    this.timer = setInterval(() => this.chime(), CHIME_PERIOD_MS);
  }

  /** Ends the repetition; tones already scheduled play out. */
  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }

  dispose(): void {
    this.stop();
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
}
